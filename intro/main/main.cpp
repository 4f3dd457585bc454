// The intro's entry point: the host runs intro_main on the virtual PC.
#include "intro/intro_main.h"
#include "platform/host/host.h"

int main(int argc, char** argv) { return platform::host::host_main(argc, argv, "intro", intro::intro_main); }
