#include "server/main_entry.h"

#include "ombrel_version.h"
#include "server/server.h"
#include "server/service.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

const char kServerUsage[] = "\nOmbrel-Server [options] [-g gameCount]\n\n"
                            "  -h .................... help\n"
                            "  -c .................... start console\n"
                            "  -d .................... start daemon process\n"
                            "  --sync ................ start server in synchronize mode only\n"
                            "Service:\n"
                            "  --register-service .... register service\n"
                            "  --unregister-service .. unregister service\n"
                            "  --start-service ....... start service\n"
                            "  --stop-service ........ stop service\n\n";

namespace {

// A service option's exit code: 0 on success and 1 on failure, as a shell expects of
// every program.
int ServiceResult(const char* option, bool done) {
    if (!done)
        std::fprintf(stderr, "Ombrel-Server: %s failed for %s.service\n", option,
                     TService::ServiceName());
    return done ? 0 : 1;
}

// The words CServer::Run reads: "-g" with the count after it, and "--sync".
bool IsRunOption(char** argv, int i) {
    const bool count = i > 1 && strcasecmp(argv[i - 1], "-g") == 0;
    return count || strcasecmp(argv[i], "-g") == 0 || strcasecmp(argv[i], "--sync") == 0;
}

} // namespace

int ServerMain(int argc, char** argv) {
    int mode = kRunService;
    const std::string path = TService::ProgramPath();
    TService::SetNames("Ombrel-Server", "Ombrel Emulator Network Server");
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcasecmp(a, "-h") == 0 || strcasecmp(a, "--help") == 0) {
            std::fputs(kServerUsage, stdout);
            std::printf("Version: %s\n\n", OMBREL_VERSION_TEXT);
            return 0;
        }
        if (strcasecmp(a, "-c") == 0) {
            mode = kRunConsole;
        } else if (strcasecmp(a, "-d") == 0) {
            mode = kRunDaemon;
        } else if (strcasecmp(a, "--register-service") == 0) {
            TService::Install(path.c_str());
            return ServiceResult(a, TService::StartInstalled());
        } else if (strcasecmp(a, "--unregister-service") == 0) {
            return ServiceResult(a, TService::Uninstall());
        } else if (strcasecmp(a, "--start-service") == 0) {
            return ServiceResult(a, TService::StartInstalled());
        } else if (strcasecmp(a, "--stop-service") == 0) {
            return ServiceResult(a, TService::StopInstalled());
        } else if (!IsRunOption(argv, i)) {
            // A mistyped option still starts the server, as before, but not silently. The
            // background copy gets the same words and says nothing more.
            if (!std::getenv("NEW_PROCESS_CALLED"))
                std::fprintf(stderr, "Ombrel-Server: unknown option %s; ignored\n", a);
        }
    }
    // Started by systemd as a notify unit: the service mode; anywhere else it falls back
    // to the console, as it would outside the service manager.
    if (mode == kRunService && !std::getenv("NOTIFY_SOCKET")) mode = kRunConsole;
    TService service(new CServer());
    const int result = service.Start(mode, argc, argv);
    return result < 0 ? 1 : result;
}
