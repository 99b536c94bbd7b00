// kvr-logger-sim: a logger on the loopback interface for trying the display
// client without a device.
#include "loggersim.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    LoggerSimOptions options;
    std::string message;
    bool help = false;
    if (!parseLoggerSimArgs(std::vector<std::string>(argv + 1, argv + argc), options, message,
                            help)) {
        (help ? std::cout : std::cerr) << message << (help ? "" : "\n");
        return help ? 0 : 2;
    }
    options.log = [](const std::string& line) {
        std::cout << line << std::endl;
    };

    // The server threads inherit this mask, so only sigwait below sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    LoggerSim sim(options);
    std::string error;
    if (!sim.start(error)) {
        std::cerr << "kvr-logger-sim: " << error << "\n";
        return 1;
    }
    std::cout << "kvr-logger-sim listening on " << sim.url() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    sim.stop();
    std::cout << "kvr-logger-sim stopped" << std::endl;
    return 0;
}
