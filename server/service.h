#pragma once

// TService hosts an IServer in one of four run modes: in the console until SIGINT,
// SIGTERM or SIGHUP; on a background thread; as a detached copy of the process (a new
// session with NEW_PROCESS_CALLED=TRUE, whose copy then runs in console mode); or as the
// systemd unit "Ombrel-Server.service". It also writes, removes, starts and stops that
// unit, calling systemctl through a replaceable runner with a fixed argument list.
//
// The detached copy answers its starter through a pipe once the server has started or
// failed to, and the starter waits for that answer (kDaemonAnswerMs at most), so that a
// copy that cannot bind its port makes the start fail. Until it answers, the copy keeps
// the starter's stderr for its error messages; then it leaves it, and works from "/".

#include "base/sync.h"
#include "base/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IServer {
public:
    virtual ~IServer() = default;
    // Called by TService's constructor.
    virtual void Hook() {}
    virtual int Run(int mode, const char* path, int argc, char** argv) = 0;
    // Must only ask the server to stop (it runs on the signal thread): no waiting.
    virtual void Stop() {}
    virtual void Release() { delete this; }
    virtual void OnControl(uint32_t code) { (void)code; }

    // The host's ear for the start: Run reports once whether its service is up (true)
    // or could not start (false), so that whoever waits for the start can be answered.
    void SetStartReport(std::function<void(bool)> report) { startReport_ = std::move(report); }

protected:
    void ReportStart(bool started) {
        if (startReport_) startReport_(started);
        startReport_ = nullptr;
    }

private:
    std::function<void(bool)> startReport_;
};

enum : int { kRunConsole = 0, kRunThread = 1, kRunDaemon = 2, kRunService = 3 };

// Runs a program found on PATH with exactly these arguments (no shell); returns its exit
// code, or -1 when it could not be run.
class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    virtual int Run(const std::vector<std::string>& arguments) = 0;
};

class TService : public TThread {
public:
    static constexpr uint32_t kStopTimeoutMs = 3000;
    // How long the starter of a detached copy waits for its answer.
    static constexpr int kDaemonAnswerMs = 1000;

    explicit TService(IServer* server);
    ~TService() override;

    // -1 without a server or while a run is active; else the run's result (0 for the
    // thread and daemon modes, which return at once).
    int Start(int mode, int argc, char** argv);
    void Stop(uint32_t timeoutMs);
    int Mode() const { return mode_; }

    // The unit's name is ServiceName() + ".service".
    static const char* ServiceName();
    static const char* DisplayName();
    static void SetNames(const char* name, const char* display);

    // The unit file for a program path.
    static std::string UnitText(const std::string& programPath);
    // False, changing nothing, when the unit exists or the path cannot stand in a unit
    // file; else writes it, reloads systemd and enables the unit (it starts at boot).
    static bool Install(const char* programPath, const char* name = nullptr);
    // Stops the unit (result ignored), disables it and removes its file; true when the
    // file was removed.
    static bool Uninstall(const char* name = nullptr);
    static bool StartInstalled(const char* name = nullptr);
    static bool StopInstalled(const char* name = nullptr);

    // Test seams: the runner (null: the real one) and the folder of unit files (null:
    // /etc/systemd/system).
    static void SetRunner(ICommandRunner* runner);
    static void SetUnitDirectory(const char* folder);

    // Asks every live service's server to stop, without waiting: the signal path.
    static void StopAllLive();
    static int LiveCount();

    // The running program's own path.
    static std::string ProgramPath();

protected:
    int Run(void* argument) override;

private:
    // answerFd: the pipe of the starter that waits for a detached copy, or -1.
    int RunConsole(int mode, int argc, char** argv, int answerFd = -1);
    int RunDaemon(int argc, char** argv);
    // The starter's side: waits for the copy's answer; the exit code of the start.
    static int AwaitDaemonAnswer(int answerFd, int pid);
    void JoinLive();
    void LeaveLive();

    IServer* server_;
    int threadId_ = -1;
    std::atomic<int> mode_{0};
    bool active_ = false;
    TEvent stopped_{false, true};
};
