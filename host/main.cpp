// qvpdm-host: a main window that embeds the resource view of an installation.
#include "host/hostapplication.h"

int main(int argc, char** argv)
{
    return CHostApplication::Run(argc, argv);
}
