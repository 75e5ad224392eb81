#!/usr/bin/env python3
"""Runs the commands of README.md and docs/*.md as a user would type them after the two set-up
commands: from the top of a clone whose build/ is this build, in a fresh home folder, without the
test environment (no QT_QPA_PLATFORM, QV_STAGE or display). The package's commands qvpdm-admin and
qvpdm-host are the build's programs behind the package's launcher. Taken are the lines of ```sh
blocks and inline commands that start with "build/" or "cd build && ".

Left out, each for its reason below: the set-up commands themselves, whole builds, what needs
root, a PostgreSQL or FTP server of one's own, and placeholders. Blocks marked ```sh postgres run
whole, as one script, against a PostgreSQL server this script starts (it stands for the block's
`sudo pg_createcluster`; `sudo -u postgres` runs as the server's account); a block ```sh ftp-server
starts the FTP server of its last line in the background, and the next ```sh ftp block runs against
it. Their fixed ports become free ones, as other tests run beside this one. A benchmark is too slow to run
here; its options are checked against its usage instead (they once drifted). Every picture in
docs/screenshots must be shown by a page.

    test_doc_commands.py SOURCE_DIR BUILD_DIR
"""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

LEFT_OUT = [
    (r'^scripts/(run|test)\b', 'a set-up command'),
    (r'scripts/build', 'a whole build'),
    (r'^sudo |apt-get ', 'needs root'),
    (r'\bcpack\b', 'makes the package (test_package does)'),
    (r'createdb|--postgres|pginst', 'needs a PostgreSQL server of ones own'),
    (r'pyftpdlib|pdmftp|ftproot', 'needs an FTP server of ones own'),
    (r'<\w+>|\bDIR\b', 'a placeholder'),
]
BENCH = re.compile(r'(?:^|\s)(build/bench/\w+)')
HOST = re.compile(r'^((?:\w+=\S*\s+)*)(\S*qvpdm-host)\b(.*)$')


def is_program(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def commands(path, build):
    """(line number, command) of every runnable line, comments cut off."""
    text = open(path, encoding='utf-8').read()
    found = []
    for block in re.finditer(r'^```sh\n(.*?)^```', text, re.S | re.M):
        first = text.count('\n', 0, block.start()) + 2
        for offset, line in enumerate(block.group(1).splitlines()):
            found.append((first + offset, line))
    for span in re.finditer(r'`((?:cd build && |build/)[^`]+)`', text):
        program = re.sub(r'^cd build && ', 'build/', span.group(1)).split()[0]
        # A folder or a file named in the text is no command.
        if program == 'build/ctest' or is_program(os.path.join(build, program[len('build/'):])):
            found.append((text.count('\n', 0, span.start()) + 1, span.group(1)))
    result = []
    for number, line in sorted(found):
        line = re.sub(r'\s+#\s.*$', '', line).strip()
        if line:
            result.append((number, line))
    return result


def script_blocks(path):
    """(kind, first line number, lines) of each ```sh postgres, ftp-server and ftp block."""
    text = open(path, encoding='utf-8').read()
    return [(block.group(1), text.count('\n', 0, block.start()) + 2, block.group(2).splitlines())
            for block in re.finditer(r'^```sh (postgres|ftp-server|ftp)\n(.*?)^```', text, re.S | re.M)]


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def waits_for_port(port, process, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline and process.poll() is None:
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


class PostgresServer:
    """A throw-away cluster as Debian's pg_createcluster makes one: peer for local accounts,
    passwords on 127.0.0.1."""

    def __init__(self):
        initdb = sorted(glob.glob('/usr/lib/postgresql/*/bin/initdb'))
        if not initdb:
            raise RuntimeError('PostgreSQL server binaries (/usr/lib/postgresql/*/bin) are not installed')
        self.bin = os.path.dirname(initdb[-1])
        self.root = os.getuid() == 0
        self.dir = tempfile.mkdtemp(prefix='qvdocpg-')
        if self.root:
            shutil.chown(self.dir, 'postgres', 'postgres')
        # Where psql without -h looks, as on Debian; the port keeps the socket apart from others.
        self.sockets = '/var/run/postgresql' if self.root and os.path.isdir('/var/run/postgresql') else self.dir
        data = os.path.join(self.dir, 'data')
        self.server(['initdb', '-D', data, '-U', 'postgres', '-A', 'trust', '-E', 'UTF8', '--no-locale'])
        local = 'peer' if self.root else 'trust'
        with open(os.path.join(data, 'pg_hba.conf'), 'w') as hba:
            hba.write(f'local all all {local}\nhost all all 127.0.0.1/32 scram-sha-256\n')
        for attempt in range(5):
            self.port = free_port()
            options = (f'-p {self.port} -k {self.sockets} -c listen_addresses=127.0.0.1 -c fsync=off')
            started = self.server(['pg_ctl', '-w', '-D', data, '-l', os.path.join(self.dir, 'log'), '-o',
                                   options, 'start'], check=False)
            if started.returncode == 0:
                return
        raise RuntimeError('pg_ctl start failed: ' + started.stdout + started.stderr)

    def server(self, command, check=True):
        command = [os.path.join(self.bin, command[0])] + command[1:]
        if self.root:
            command = ['runuser', '-u', 'postgres', '--'] + command
        run = subprocess.run(command, capture_output=True, text=True, cwd='/', timeout=120)
        if check and run.returncode != 0:
            raise RuntimeError(' '.join(command) + ': ' + run.stdout + run.stderr)
        return run

    def as_server_account(self, line):
        """`sudo -u postgres CMD` as this machine lets it run."""
        if self.root:
            return re.sub(r'^sudo -u postgres ', 'runuser -u postgres -- ', line)
        return re.sub(r'^sudo -u postgres ', f'PGHOST={self.sockets} PGUSER=postgres ', line)

    def stop(self):
        self.server(['pg_ctl', '-w', '-D', os.path.join(self.dir, 'data'), '-m', 'immediate', 'stop'],
                    check=False)
        shutil.rmtree(self.dir, ignore_errors=True)


def host_line(command, work):
    """In place of a display, the host renders one picture and ends."""
    host = HOST.match(command)
    if host and '--screenshot' not in command:
        return (f'{host.group(1)}QT_QPA_PLATFORM=offscreen {host.group(2)}{host.group(3)} '
                f'--screenshot {work}/host.png')
    if host:
        return 'QT_QPA_PLATFORM=offscreen ' + command
    return command


def run_script(where, first, lines, top, env, tmp, work):
    """The block as one script, stopping at the first line that fails, which it names."""
    script = ['set -eo pipefail', 'PS4=\'+${LINENO}: \'', 'set -x']
    for line in lines:
        script.append(host_line(line.replace('/tmp/', tmp + '/'), work))
    run = subprocess.run(['bash', '-c', '\n'.join(script)], cwd=top, env=env, capture_output=True,
                         text=True, timeout=600)
    if run.returncode == 0:
        return []
    traced = re.findall(r'^\+(\d+): ', run.stderr, re.M)
    failing = int(traced[-1]) - 3 if traced else 0
    shown = lines[failing] if 0 <= failing < len(lines) else '(the block)'
    return [f'{where}:{first + failing}: {shown}\n    exit {run.returncode}: '
            f'{(run.stdout + run.stderr).strip()[-1500:]}']


def bench_problems(line, build):
    problems = []
    for program in BENCH.findall(line):
        if not is_program(os.path.join(build, program[len('build/'):])):
            problems.append(f'{program} is not built (QV_BENCH=OFF?)')
            continue
        usage = subprocess.run([os.path.join(build, program[len('build/'):]), '--help'],
                               capture_output=True, text=True, timeout=60)
        known = set(re.findall(r'--[\w-]+', usage.stdout + usage.stderr))
        problems += [f'{program} has no option {option}'
                     for option in re.findall(r'(?<!\S)--[\w-]+', line) if option not in known]
    return problems


def main():
    source, build = sys.argv[1], os.path.abspath(sys.argv[2])
    stage = os.path.join(build, 'stage')
    work = tempfile.mkdtemp(prefix='qvdocs-')
    os.chmod(work, 0o755)  # the server's account runs the block's `sudo -u postgres` lines in it
    top, home, tools, tmp = (os.path.join(work, name) for name in ('top', 'home', 'bin', 'tmp'))
    for folder in (top, home, tools, tmp):
        os.makedirs(folder)
    os.symlink(build, os.path.join(top, 'build'))
    for program in ('qvpdm-admin', 'qvpdm-host'):
        launcher = os.path.join(tools, program)
        with open(launcher, 'w') as out:
            out.write('#!/bin/sh\n: "${QVPDM_INSTALL:=$HOME/.local/share/qvpdm}"\nexport QVPDM_INSTALL\n'
                      f'exec {stage}/bin/{program} "$@"\n')
        os.chmod(launcher, 0o755)
    # Debian's default PATH of the account.
    system = '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin' if os.getuid() == 0 \
        else '/usr/local/bin:/usr/bin:/bin'
    env = {'PATH': tools + ':' + system, 'HOME': home, 'LANG': 'C.UTF-8', 'USER': os.environ.get('USER', 'root')}
    files = ['README.md'] + sorted('docs/' + name for name in os.listdir(os.path.join(source, 'docs'))
                                   if name.endswith('.md'))
    ran, left, failed = 0, {}, []
    for name in files:
        for number, line in commands(os.path.join(source, name), build):
            where = f'{name}:{number}: {line}'
            why = next((why for pattern, why in LEFT_OUT if re.search(pattern, line)), None)
            if why:
                left[why] = left.get(why, 0) + 1
                continue
            if BENCH.search(line):
                failed += [f'{where}\n    {problem}' for problem in bench_problems(line, build)]
                left['a benchmark (options checked)'] = left.get('a benchmark (options checked)', 0) + 1
                continue
            command = line.replace('/tmp/', tmp + '/')
            # In place of a display, the host renders one picture and ends.
            host = HOST.match(command)
            if host and '--screenshot' not in command:
                command = (f'{host.group(1)}QT_QPA_PLATFORM=offscreen {host.group(2)}{host.group(3)} '
                           f'--screenshot {work}/host.png')
            elif host:
                command = 'QT_QPA_PLATFORM=offscreen ' + command
            run = subprocess.run(['bash', '-c', command], cwd=top, env=env, capture_output=True, text=True,
                                 timeout=300)
            ran += 1
            # ctest finds nothing outside the build folder and still answers 0.
            if run.returncode == 0 and 'No tests were found' in run.stdout + run.stderr:
                failed.append(f'{where}\n    ran no test')
            elif run.returncode != 0:
                failed.append(f'{where}\n    exit {run.returncode}: {(run.stdout + run.stderr).strip()[-1500:]}')
    # The blocks that need a server of their own, against one this script starts.
    ftp = None
    for name in files:
        server = None  # the postgres blocks of a page are one sequence on one server
        for kind, first, lines in script_blocks(os.path.join(source, name)):
            where = name
            if kind == 'postgres':
                try:
                    server = server or PostgresServer()
                except RuntimeError as error:
                    failed.append(f'{where}:{first}: no PostgreSQL server for the block\n    {error}')
                    continue
                block = [server.as_server_account(line.replace('5499', str(server.port))) for line in lines
                         if not line.startswith('sudo pg_createcluster ')]
                failed += run_script(where, first, block, top, env, tmp, work)
                ran += len(block)
            elif kind == 'ftp-server':
                port = free_port()
                block = [line.replace('2121', str(port)) for line in lines]
                failed += run_script(where, first, block[:-1], top, env, tmp, work)
                ftp = (port, subprocess.Popen(['bash', '-c', block[-1].replace('/tmp/', tmp + '/')], cwd=top, env=env,
                                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
                if not waits_for_port(port, ftp[1]):
                    ftp[1].kill()
                    failed.append(f'{where}:{first + len(lines) - 1}: {lines[-1]}\n    the server did not '
                                  f'start: {ftp[1].communicate()[0][-1500:]}')
                    ftp = None
                ran += len(block)
            elif ftp is None:
                failed.append(f'{where}:{first}: an ftp block without an ftp-server block before it')
            else:
                block = [line.replace('2121', str(ftp[0])) for line in lines]
                failed += run_script(where, first, block, top, env, tmp, work)
                ran += len(block)
                ftp[1].kill()
                ftp[1].wait()
                ftp = None
        if server:
            server.stop()
    # Every picture is shown somewhere, or it has no business here.
    texts = ''.join(open(os.path.join(source, name), encoding='utf-8').read() for name in files)
    for picture in sorted(os.listdir(os.path.join(source, 'docs', 'screenshots'))):
        if 'screenshots/' + picture not in texts:
            failed.append(f'docs/screenshots/{picture}\n    referenced by no page')
    print(f'{ran} commands ran as written; left out: ' + ', '.join(f'{n} {why}' for why, n in left.items()))
    for failure in failed:
        print('FAIL ' + failure)
    subprocess.run(['rm', '-rf', work])
    return 1 if failed or ran == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
