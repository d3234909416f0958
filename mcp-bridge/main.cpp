/*
 * Hands the command line to the bridge and returns its exit status.
 */
#include "ZenquilMCPBridge.h"

int main(int argc, char** argv)
{
    return zenquil::ZenquilMCPBridge::main(argc, argv);
}
