/*
 * Serves a simulated logger over httplib on a loopback address. `parseLoggerSimArgs` fills the
 * options, `start` binds and runs httplib's accept loop on `m_thread`, and each POST reaches
 * `answer`. `answer` counts the request, may apply a fault, checks the access code and then builds
 * the project or values JSON from the channel table. Handler threads and `stop` share the
 * `m_stopping` flag under `m_mutex`, so `stop` can cut short a fault delay before it stops the
 * server, drops open connections and joins the thread.
 */
#include "loggersim.h"

#include "connectiondrop.h"

#include <httplib.h>

#include <arpa/inet.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <sstream>

namespace {

// One row of the channel table: a reading is base + amplitude·sin(2π·t/periodSeconds + phase).
struct ChannelKind
{
    const char* name;
    const char* unit;
    const char* group; // text after ";" is not part of the caption
    double base;
    double amplitude;
    // Length of one full sine cycle in seconds; e.g. Vorlauf swings 39 to 51 °C every 180 s.
    double periodSeconds;
};

// Amplitude and period are chosen so that a value moves by roughly 0.05 to 2
// units between two polls two seconds apart.
constexpr ChannelKind kinds[] = {
    {"Vorlauf", "°C", "Heizkreis 1", 45.0, 6.0, 180.0},
    {"Rücklauf", "°C", "Heizkreis 1", 35.0, 4.0, 200.0},
    {"Mischer", "%", "Heizkreis 1", 50.0, 20.0, 240.0},
    {"Kesseltemperatur", "°C", "Kessel;1", 68.0, 8.0, 150.0},
    {"Abgastemperatur", "°C", "Kessel;1", 140.0, 25.0, 160.0},
    {"Leistung", "kW", "Kessel;2", 12.0, 6.0, 100.0},
    {"Anlagendruck", "bar", "Kessel", 1.8, 0.3, 240.0},
    {"Puffer oben", "°C", "Pufferspeicher", 70.0, 5.0, 300.0},
    {"Puffer Mitte", "°C", "Pufferspeicher", 55.0, 5.0, 280.0},
    {"Puffer unten", "°C", "Pufferspeicher", 40.0, 6.0, 260.0},
    {"Kollektor", "°C", "Solar;Dach", 60.0, 20.0, 200.0},
    {"Außentemperatur", "°C", "Außen", 4.0, 2.0, 600.0},
    {"Solarertrag", "kW", "Solar;Dach", 3.5, 2.5, 220.0},
    {"Solarpumpe", "%", "Solar", 60.0, 30.0, 300.0},
    {"Vorlauf HK2", "°C", "Heizkreis 2", 38.0, 5.0, 210.0},
    {"Rücklauf HK2", "°C", "Heizkreis 2", 30.0, 3.0, 230.0},
    {"Mischer HK2", "%", "Heizkreis 2", 40.0, 25.0, 260.0},
    {"Warmwasser oben", "°C", "Warmwasser", 52.0, 4.0, 320.0},
    {"Warmwasser unten", "°C", "Warmwasser", 38.0, 6.0, 280.0},
    {"Zirkulation", "°C", "Warmwasser;Z", 45.0, 3.0, 190.0},
    {"Raumtemperatur", "°C", "Wohnraum", 21.0, 0.8, 400.0},
    {"Luftfeuchte", "%", "Wohnraum", 48.0, 6.0, 500.0},
    {"Brennerstarts", "", "Kessel;Zähler", 1200.0, 3.0, 900.0},
    {"Wasserdruck Solar", "bar", "Solar;Kreis", 2.4, 0.2, 350.0},
};
// 24 rows, so channels 0 to 23 use the table once, 24 to 47 form round 1 and 48 to 63 round 2.
constexpr int kindCount = int(std::size(kinds));

constexpr std::size_t KeepAliveRequests = 100;
constexpr std::time_t KeepAliveSeconds = 5;

// Owns copies of the strings so later rounds can append a suffix; `kind` points into the static
// table.
struct Channel
{
    std::string name;
    std::string unit;
    std::string group;
    const ChannelKind* kind;
    double phase;
};

// Example: index 27 gives kinds[3] in round 1, so the name is "Kesseltemperatur 2", "Kessel;1"
// becomes "Kessel 2;1", and the phase is 1.3·27 = 35.1.
Channel channel(int index)
{
    const ChannelKind& kind = kinds[index % kindCount];
    const int round = index / kindCount;
    Channel c{kind.name, kind.unit, kind.group, &kind, 1.3 * index};
    if (round > 0) {
        // Later rounds form groups of their own; the number goes before the ";".
        const std::string suffix = " " + std::to_string(round + 1);
        c.name += suffix;
        const auto cut = c.group.find(';');
        c.group.insert(cut == std::string::npos ? c.group.size() : cut, suffix);
    }
    return c;
}

// Rounded to two decimals, matching the two decimals `jsonNumber` prints in `valuesReply`.
double valueAt(const Channel& c, double unixTime)
{
    const ChannelKind& k = *c.kind;
    const double v =
        k.base +
        k.amplitude * std::sin(2.0 * std::numbers::pi * unixTime / k.periodSeconds + c.phase);
    return std::round(v * 100.0) / 100.0;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(ch) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
                out += buffer;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// Fixed notation with the given decimals: 45.0 with 2 gives "45.00", and 1700000123.0 with 0 gives
// "1700000123".
std::string jsonNumber(double value, int decimals)
{
    // to_chars ignores the process locale, which a host application may have set.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

// The title goes in unescaped; the only callers pass "Wartung" or "Fehler <status>".
std::string htmlPage(const std::string& title)
{
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title +
           "</h1><p>kvr-logger-sim</p></body></html>\n";
}

// The whole string must be one number: "12x", "" and " 12" all fail, because from_chars takes no
// leading whitespace or '+'.
bool readInt(const std::string& text, int& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

bool isLoopbackAddress(const std::string& address)
{
    if (address == "localhost")
        return true;
    in_addr v4 = {};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 = {};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::string loggerSimUsage()
{
    return "Usage: kvr-logger-sim [options]\n"
           "Answers the requests of the KVR display client like a logger would.\n"
           "\n"
           "  --address A      address to listen on, loopback only (default 127.0.0.1)\n"
           "  --port N         port (default 1987, 0 picks a free one)\n"
           "  --channels N     number of channels, 1 to 64 (default 12)\n"
           "  --script         act as the evaluation script: serve /ausw_r.php instead of /\n"
           "  --steady         readings that never change (only the time stamp moves)\n"
           "Faults (every request, or every N-th with --fail-every):\n"
           "  --delay-ms N     wait N ms before answering\n"
           "  --status CODE    answer with this status and an HTML page\n"
           "  --non-json       answer 200 with an HTML page\n"
           "  --drop           hang up without any reply\n"
           "  --fail-every N   hit only every N-th request (503 when no fault is chosen)\n"
           "  --help           show this text\n";
}

// Options not named keep their earlier values, and a repeated option overwrites the earlier one.
// The loopback check runs after the loop, so it sees the final address.
bool parseLoggerSimArgs(const std::vector<std::string>& args, LoggerSimOptions& options,
                        std::string& message, bool& help)
{
    help = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // "--port=0" is split into name and value; an argument without "--" keeps any "=" in its
        // name and so ends up unknown.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        // Without "=", takes the next argument and advances i past it, so "--port 0" uses two
        // entries.
        const auto takeValue = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                message = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Rejects values out of range as well as non-numbers, e.g. "--channels=65" or "--port
        // abc".
        const auto takeInt = [&](int& target, int low, int high) {
            if (!takeValue())
                return false;
            int number = 0;
            if (!readInt(value, number) || number < low || number > high) {
                message = name + " expects a number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not \"" + value + "\"";
                return false;
            }
            target = number;
            return true;
        };
        // Flags take no value, so "--drop=1" is an error rather than a way to switch it on.
        const auto flag = [&](bool& target) {
            if (hasValue) {
                message = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        bool ok = false;
        // Returns at once, so the arguments after --help are never checked.
        if (name == "--help" || name == "-h") {
            help = true;
            message = loggerSimUsage();
            return false;
        } else if (name == "--address") {
            ok = takeValue();
            options.address = value;
        } else if (name == "--port") {
            ok = takeInt(options.port, 0, 65535);
        } else if (name == "--channels") {
            ok = takeInt(options.channels, 1, 64);
        } else if (name == "--script") {
            ok = flag(options.script);
        } else if (name == "--steady") {
            ok = flag(options.steady);
        } else if (name == "--delay-ms") {
            ok = takeInt(options.delayMs, 0, 600000);
        } else if (name == "--status") {
            ok = takeInt(options.status, 100, 999);
        } else if (name == "--non-json") {
            ok = flag(options.nonJson);
        } else if (name == "--drop") {
            ok = flag(options.drop);
        } else if (name == "--fail-every") {
            ok = takeInt(options.failEvery, 1, 1000000);
        } else {
            message = "unknown option " + name;
        }
        if (!ok)
            return false;
    }
    if (!isLoopbackAddress(options.address)) {
        message = "refusing to listen on " + options.address + ": only loopback addresses";
        return false;
    }
    return true;
}

LoggerSim::LoggerSim(LoggerSimOptions options)
    : m_options(std::move(options))
{}

LoggerSim::~LoggerSim()
{
    stop();
}

// Repeats the parser's checks because options can also be built in code. SIGPIPE is ignored for
// the whole process before serving, since a dropped connection makes httplib's later write fail.
bool LoggerSim::start(std::string& error)
{
    if (m_server) {
        error = "already running";
        return false;
    }
    if (!isLoopbackAddress(m_options.address)) {
        error = "refusing to listen on " + m_options.address + ": only loopback addresses";
        return false;
    }
    if (m_options.channels < 1 || m_options.channels > 64) {
        error = "channels must be 1 to 64";
        return false;
    }
    ignoreBrokenPipes();

    auto server = std::make_unique<httplib::Server>();
    // Like a web server in its usual setting: a connection serves up to 100
    // requests and stays open for 5 s without one. The client polls every
    // 2 s, so one connection carries the polls for minutes.
    server->set_keep_alive_max_count(KeepAliveRequests);
    server->set_keep_alive_timeout(KeepAliveSeconds);
    server->Post(m_options.script ? "/ausw_r.php" : "/",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     answer(request, response);
                 });
    const std::string host = m_options.address == "localhost" ? "127.0.0.1" : m_options.address;
    if (m_options.port == 0) {
        m_port = server->bind_to_any_port(host);
    } else {
        // -1 marks a failed bind, so the check below treats both bind calls alike.
        m_port = server->bind_to_port(host, m_options.port) ? m_options.port : -1;
    }
    if (m_port <= 0) {
        error = "cannot listen on " + host + " port " + std::to_string(m_options.port);
        return false;
    }

    // `m_server` is set only after a successful bind, so a failed `start` leaves it empty and
    // `start` can be tried again.
    m_server = std::move(server);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only reaches a server that has entered its accept loop.
    while (!m_server->is_running())
        std::this_thread::yield();
    return true;
}

// Sets the flag before stopping so a handler waiting in a delay returns. Without
// `dropAllConnections`, idle keep-alive connections would hold the join for up to
// KeepAliveSeconds. Stopping twice, or before `start`, does no harm: `m_server` is empty and the
// thread is not joinable.
void LoggerSim::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_server) {
        m_server->stop();
        dropAllConnections(m_port);
    }
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

std::string LoggerSim::url() const
{
    const std::string host = m_options.address.find(':') != std::string::npos
                                 ? "[" + m_options.address + "]"
                                 : m_options.address;
    return "http://" + host + ":" + std::to_string(m_port) +
           (m_options.script ? "/ausw_r.php" : "");
}

// The three arrays run in channel order, so entry i of each one describes channel i.
std::string LoggerSim::projectReply() const
{
    std::string names;
    std::string units;
    std::string groups;
    for (int i = 0; i < m_options.channels; ++i) {
        const Channel c = channel(i);
        const char* separator = i == 0 ? "" : ",";
        names += separator + jsonString(c.name);
        units += separator + jsonString(c.unit);
        groups += separator + jsonString(c.group);
    }
    return "{\"projekt\":\"Heizung Musterhaus\",\"messung\":\"Winterbetrieb\","
           "\"geraet\":\"Kalvoran KVR-4\",\"name\":[" +
           names + "],\"einheit\":[" + units + "],\"gruppe\":[" + groups + "]}";
}

// The first element is the time stamp cut to whole seconds, followed by one value per channel;
// with 2 channels: {"tidx":0,"aktwerte":[1700000123,45.12,35.40]}.
std::string LoggerSim::valuesReply(double unixTime) const
{
    // Steady readings are those of one fixed moment: as varied as drifting
    // ones, but the same in every reply.
    constexpr double steadyTime = 1'700'000'000.0;
    const double readingTime = m_options.steady ? steadyTime : unixTime;
    std::string values = jsonNumber(std::floor(unixTime), 0);
    for (int i = 0; i < m_options.channels; ++i)
        values += "," + jsonNumber(valueAt(channel(i), readingTime), 2);
    return "{\"tidx\":0,\"aktwerte\":[" + values + "]}";
}

void LoggerSim::answer(const httplib::Request& request, httplib::Response& response)
{
    // Pre-increment on the atomic gives each concurrent request its own number, starting at 1.
    const unsigned long number = ++m_requests;
    const std::string cmd = request.get_param_value("cmd");
    const auto log = [&](const std::string& outcome) {
        if (m_options.log)
            m_options.log("#" + std::to_string(number) + " " + request.method + " " + request.path +
                          " cmd=" + cmd + " -> " + outcome);
    };

    const LoggerSimOptions& o = m_options;
    const bool anyFault = o.delayMs > 0 || o.status != 0 || o.nonJson || o.drop;
    // With failEvery 3, requests 3, 6, 9, … hit. Without failEvery, every request hits exactly
    // when some fault is chosen.
    const bool hit = o.failEvery > 0 ? number % unsigned(o.failEvery) == 0 : anyFault;
    if (hit) {
        if (o.delayMs > 0) {
            std::unique_lock lock(m_mutex);
            // The wait releases the mutex and ends early once `stop` sets `m_stopping`.
            m_stopped.wait_for(lock, std::chrono::milliseconds(o.delayMs),
                               [this] { return m_stopping; });
        }
        if (o.drop) {
            dropConnection(request);
            log("dropped");
            return;
        }
        // An explicit status wins; otherwise non-JSON gives 200. If only a delay is set, 0 lets
        // the request go on to a normal answer. With failEvery and no fault at all, the result is
        // 503.
        const int status = o.status != 0 ? o.status : (o.nonJson ? 200 : (anyFault ? 0 : 503));
        if (status != 0) {
            response.status = status;
            response.set_content(
                htmlPage(status == 200 ? "Wartung" : "Fehler " + std::to_string(status)),
                "text/html; charset=utf-8");
            log(std::to_string(status) + " (fault)");
            return;
        }
    }

    // Runs after the fault step, so faults also hit requests carrying a wrong code.
    if (request.get_param_value("xM48") != accessCode) {
        response.status = 403;
        response.set_content("Forbidden", "text/plain; charset=utf-8");
        log("403");
        return;
    }
    // Loggers send their JSON as text/html.
    if (cmd == "get_name") {
        response.set_content(projectReply(), "text/html; charset=utf-8");
    } else if (cmd == "get_akt") {
        // Fractional seconds keep the sine smooth; `valuesReply` floors only the printed time
        // stamp.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        response.set_content(valuesReply(std::chrono::duration<double>(now).count()),
                             "text/html; charset=utf-8");
    } else {
        response.status = 400;
        response.set_content("Bad Request", "text/plain; charset=utf-8");
        log("400");
        return;
    }
    log("200");
}
