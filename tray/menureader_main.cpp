// pellisk-menus: reads the menus of the window in front over the
// accessibility bus and prints them for the "Interface Translator" dialog.
//
//   pellisk-menus [--skip-pid PID] [--call-timeout MS] [--budget MS] [--attempts N]
//
// Its own process, not a thread of the dialog's: libatspi is not
// thread-safe beside a GLib-driven Qt event loop, and a reader stuck on a
// program that hangs is simply ended by the dialog. Prints "frame" as soon
// as the frame in front is known, then the snapshot (FormatSnapshot).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/atspi/atspireader.h"
#include "platform/atspi/atspiwalk.h"

int main(int argc, char** argv) {
    long skipPid = 0;
    long callTimeout = 1000;
    long attempts = 7;  // searches for the frame in front, 50 ms apart, the snapshot's own included
    lexaro::atspi::WalkLimits limits;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (option == "--skip-pid")
            skipPid = value;
        else if (option == "--call-timeout" && value > 0)
            callTimeout = value;
        else if (option == "--budget" && value > 0)
            limits.budget = std::chrono::milliseconds(value);
        else if (option == "--attempts" && value > 0)
            attempts = value;
    }
    lexaro::atspi::Snapshot s;
    try {
        const auto desktop = lexaro::atspi::OpenDesktop(std::chrono::milliseconds(callTimeout));
        // On a busy machine the desktop's list of programs can lag behind the
        // program in front for a moment: look again, briefly, before saying
        // that nothing is in front (the dialog stays out of the way meanwhile).
        for (long attempt = 1; attempt < attempts; ++attempt) {
            std::string application, problem;
            if (lexaro::atspi::FindActiveFrame(*desktop, skipPid, application, problem) ||
                !problem.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        s = lexaro::atspi::TakeSnapshot(*desktop, skipPid, limits, {}, [] {
            std::fputs("frame\n", stdout);
            std::fflush(stdout);
        });
    } catch (const lexaro::atspi::AccessError& e) {
        s.outcome = lexaro::atspi::Snapshot::Outcome::Unreadable;
        s.problem = e.what();
    }
    std::fputs(lexaro::atspi::FormatSnapshot(s).c_str(), stdout);
    std::fflush(stdout);
    // libatspi's connections are not taken down: the process ends here.
    std::_Exit(0);
}
