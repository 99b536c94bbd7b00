// A stand-in for a Kalvoran logger on the loopback interface: answers the
// project request ("get_name") and the current-values request ("get_akt")
// with plausible, slowly drifting data, and can misbehave on purpose.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct LoggerSimOptions
{
    std::string address = "127.0.0.1"; // loopback addresses only
    int port = 1987;                   // 0 picks a free port
    int channels = 12;                 // 1 to 64
    bool script = false;               // serve the evaluation script /ausw_r.php instead of /
    bool steady = false;               // readings never change; only the time stamp moves

    // Faults. They hit every request, or only every failEvery-th one; with
    // failEvery and no fault chosen, the hit requests get 503.
    int delayMs = 0;
    int status = 0;       // answer with this status and an HTML page
    bool nonJson = false; // answer 200 with an HTML page
    bool drop = false;    // hang up without any reply
    int failEvery = 0;

    // Called on a server thread with one line per request, if set.
    std::function<void(const std::string&)> log;
};

// Reads the command line (without the program name). On false, `message`
// says what is wrong; `--help` gives false with the usage text and `help` set.
bool parseLoggerSimArgs(const std::vector<std::string>& args, LoggerSimOptions& options,
                        std::string& message, bool& help);

std::string loggerSimUsage();

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackAddress(const std::string& address);

class LoggerSim
{
public:
    static constexpr const char* accessCode = "pf6w29qe";

    explicit LoggerSim(LoggerSimOptions options);
    ~LoggerSim();
    LoggerSim(const LoggerSim&) = delete;
    LoggerSim& operator=(const LoggerSim&) = delete;

    // Binds and serves on a thread of its own. False with `error` set when the
    // address is not a loopback address or cannot be bound.
    bool start(std::string& error);
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:1987", plus "/ausw_r.php" in script mode.
    std::string url() const;
    // Requests taken so far, counted when they arrive (before any delay).
    unsigned long requestsReceived() const { return m_requests; }

    // The two JSON replies; values are those at the given UNIX time, or with
    // `steady` always the same ones, while the time stamp is that time.
    std::string projectReply() const;
    std::string valuesReply(double unixTime) const;

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    LoggerSimOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<unsigned long> m_requests = 0;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false; // guarded by m_mutex; ends delays early
    int m_port = 0;
};
