// The least a poll can cost on this machine: programs that do only what a
// poll cannot do without, against the same simulator as the real program.
// scripts/bench measures their CPU per poll the way it measures the real
// program, so the figures stand side by side.
//
//   kvr_bench_pollfloor exchange <url>  one HTTP POST on a kept libcurl
//                                       connection every 2 s, no Qt at all
//   kvr_bench_pollfloor label <url>     the same from a Qt timer, the reply's
//                                       time shown in a label of a shown window
//   kvr_bench_pollfloor worker <url>    the same with the exchange on a worker
//                                       thread woken for each poll
//
// Runs until it is stopped.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int PollMs = 2000;
// The body of the program's values request, so the reply is the full one.
constexpr const char* ValuesRequest = "xM48=pf6w29qe&cmd=get_akt&p1=0&p2=0";

size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One easy handle for the whole run: it keeps the connection, as the
// program's transport does.
class Exchange
{
public:
    explicit Exchange(const char* url)
        : m_curl(curl_easy_init())
    {
        curl_easy_setopt(m_curl, CURLOPT_URL, url);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, ValuesRequest);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_reply);
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    }
    ~Exchange() { curl_easy_cleanup(m_curl); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void run()
    {
        m_reply.clear();
        if (curl_easy_perform(m_curl) != CURLE_OK)
            std::fputs("kvr_bench_pollfloor: exchange failed\n", stderr);
    }

private:
    CURL* m_curl;
    std::string m_reply;
};

QString now()
{
    return QDateTime::currentDateTime().toString(u"dd.MM.yyyy hh:mm:ss"_s);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: kvr_bench_pollfloor exchange|label|worker <url>\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Exchange exchange(argv[2]);
    if (mode == "exchange") {
        for (;;) {
            exchange.run();
            std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
        }
    }

    QApplication app(argc, argv);
    QLabel label;
    label.resize(300, 40);
    label.show();
    QTimer timer;
    timer.setInterval(PollMs);

    std::mutex lock;
    std::condition_variable wake;
    bool due = false;
    if (mode == "label") {
        QObject::connect(&timer, &QTimer::timeout, &label, [&] {
            exchange.run();
            label.setText(now());
        });
    } else if (mode == "worker") {
        std::thread([&] {
            for (;;) {
                {
                    std::unique_lock<std::mutex> held(lock);
                    wake.wait(held, [&] { return due; });
                    due = false;
                }
                exchange.run();
                QMetaObject::invokeMethod(
                    &label, [&] { label.setText(now()); }, Qt::QueuedConnection);
            }
        }).detach();
        QObject::connect(&timer, &QTimer::timeout, &label, [&] {
            {
                const std::lock_guard<std::mutex> held(lock);
                due = true;
            }
            wake.notify_one();
        });
    } else {
        std::fprintf(stderr, "kvr_bench_pollfloor: unknown mode %s\n", mode.c_str());
        return 2;
    }
    timer.start();
    return app.exec();
}
