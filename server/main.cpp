// Ombrel-Server: the netplay game server as a console program, a background process or
// a systemd service.

#include "server/main_entry.h"

int main(int argc, char** argv) {
    return ServerMain(argc, argv);
}
