// qvpdm-host: a main window that embeds the resource view of an installation.
#include "host/chostapplication.h"

int main(int argc, char** argv)
{
    return CHostApplication::Run(argc, argv);
}
