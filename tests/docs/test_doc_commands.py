#!/usr/bin/env python3
"""Runs the commands of README.md and docs/*.md as a user would type them after the two set-up
commands: from the top of a clone whose build/ is this build, in a fresh home folder, without the
test environment (no QT_QPA_PLATFORM, QV_STAGE or display). The package's commands qvpdm-admin and
qvpdm-host are the build's programs behind the package's launcher. Taken are the lines of ```sh
blocks and inline commands that start with "build/" or "cd build && ".

Left out, each for its reason below: the set-up commands themselves, whole builds, what needs
root, a PostgreSQL or FTP server of one's own, and placeholders. A benchmark is too slow to run
here; its options are checked against its usage instead (they once drifted). Every picture in
docs/screenshots must be shown by a page.

    test_doc_commands.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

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
