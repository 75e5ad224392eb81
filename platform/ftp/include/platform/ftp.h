// The file-server classes: a connection (to an FTP server or to a local folder) and its listing.
#pragma once

#include "platform/curlftpconnection.h"
#include "platform/ftpconnection.h"
#include "platform/ftpfilefind.h"
#include "platform/localftpconnection.h"
