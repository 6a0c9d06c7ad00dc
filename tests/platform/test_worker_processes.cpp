// Worker processes and child processes: the messages and results of each request, workers
// that die or overrun on one, and children that run past their time with helpers of their own.
// This executable is its own worker program and its own child program.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/message_line.h"
#include "platform/memory_cap.h"
#include "platform/child_processes.h"
#include "platform/interrupts.h"
#include "platform/worker_pool.h"
#include "platform/test_support.h"

namespace {

// The requests the worker serves, as message lines:
//   echo COUNT RESULT  reports "1 of COUNT" ... "COUNT of COUNT", returns RESULT
//   who                reports its worker number and process id
//   exit STATUS        ends the worker with STATUS
//   abort              ends the worker abnormally
//   sleep MS           returns 1 after MS milliseconds
//   await FILE         returns 1 once FILE exists
//   allocate PERCENT   returns 1 if it could allocate PERCENT of the physical memory
std::uint8_t serve_test_request(std::string_view request, unsigned worker,
                                const platform::WorkerReport& report) {
    const std::vector<std::string> words =
        *parse_message_line(request.substr(0, request.find('\n')));
    const std::string& kind = words[0];
    if (kind == "echo") {
        const int count = std::stoi(words[1]);
        for (int i = 1; i <= count; ++i) {
            report(std::to_string(i) + " of " + std::to_string(count));
        }
        return static_cast<std::uint8_t>(std::stoi(words[2]));
    }
    if (kind == "who") {
        report(std::to_string(worker) + " " + std::to_string(QCoreApplication::applicationPid()));
        return 1;
    }
    if (kind == "exit") {
        std::fflush(nullptr);
        std::_Exit(std::stoi(words[1]));
    }
    if (kind == "abort") {
        std::abort();
    }
    if (kind == "sleep") {
        QThread::msleep(std::stoul(words[1]));
        return 1;
    }
    if (kind == "await") {
        while (!QFileInfo::exists(QString::fromStdString(words[1]))) {
            QThread::msleep(10);
        }
        return 1;
    }
    if (kind == "allocate") {
        // Left untouched: where no cap holds, the machine lends what is never used. Called
        // directly, since a new-expression whose memory goes unused may be left out.
        void* taken = ::operator new(
            static_cast<std::size_t>(physical_memory_bytes() / 100 * std::stoull(words[1])));
        ::operator delete(taken);
        return 1;
    }
    return 0;
}

std::string request(std::vector<std::string_view> words) {
    return message_line(words);
}

// What one run of workers reported.
struct Run {
    std::vector<std::uint8_t> results;
    std::vector<QStringList> messages;  // by index
    std::vector<int> finished;          // by index: how often on_finished came
    bool message_after_finish = false;
};

Run run(const std::vector<std::string>& requests, unsigned jobs,
        const platform::WorkerLimits& limits = {}) {
    Run outcome;
    outcome.messages.resize(requests.size());
    outcome.finished.resize(requests.size());
    outcome.results = platform::run_in_worker_processes(
        requests, jobs,
        [&](std::size_t index, std::string_view text) {
            outcome.messages[index].append(QString::fromUtf8(text.data(), qsizetype(text.size())));
            outcome.message_after_finish |= outcome.finished[index] > 0;
        },
        [&](std::size_t index, std::uint8_t) { ++outcome.finished[index]; }, limits);
    return outcome;
}

QStringList counted_to(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        lines.append(QStringLiteral("%1 of %2").arg(i).arg(count));
    }
    return lines;
}

// As a child program: "--child-arguments" writes its arguments to standard error, one a line;
// "--child-exit STATUS" exits with STATUS; "--child-ticking FILE" appends to FILE ten times a
// second for good, and "--child-tree FILE" starts such a ticking child, then waits for ever.
int run_as_child(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    if (mode == "--child-arguments") {
        for (const QString& argument : arguments.mid(2)) {
            const QByteArray line = argument.toUtf8() + '\n';
            std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        }
        return 0;
    }
    if (mode == "--child-interrupted") {
        // Interrupted while its workers sleep: the run ends at once, telling nothing of the
        // requests it stopped, and hands out none of the rest.
        platform::install_interrupt_handling();
        std::thread interrupt([] {
            QThread::msleep(1000);
            platform::test_support::interrupt_this_process();
        });
        const Run outcome = run(std::vector<std::string>(6, request({"sleep", "600000"})), 2);
        interrupt.join();
        int finished = 0;
        int messages = 0;
        for (std::size_t index = 0; index < outcome.finished.size(); ++index) {
            finished += outcome.finished[index];
            messages += static_cast<int>(outcome.messages[index].size());
        }
        std::fprintf(stderr, "interrupted %d, finished %d, messages %d\n",
                     platform::interrupted() ? 1 : 0, finished, messages);
        return 0;
    }
    if (mode == "--child-exit") {
        return arguments.value(2).toInt();
    }
    if (mode == "--child-ticking") {
        QFile file(arguments.value(2));
        while (file.open(QIODevice::Append)) {
            file.write("+");
            file.close();
            QThread::msleep(100);
        }
        return 1;
    }
    QProcess helper;
    helper.start(QCoreApplication::applicationFilePath(), {"--child-ticking", arguments.value(2)});
    helper.waitForStarted();
    QThread::sleep(3600);
    return 0;
}

}  // namespace

class WorkerProcessesTest : public QObject {
    Q_OBJECT

private slots:
    void messages_and_results_arrive_per_index_data() {
        QTest::addColumn<unsigned>("jobs");
        QTest::newRow("one worker") << 1u;
        QTest::newRow("three workers") << 3u;
        QTest::newRow("more workers than requests") << 16u;
    }
    void messages_and_results_arrive_per_index() {
        QFETCH(unsigned, jobs);
        std::vector<std::string> requests;
        for (int index = 0; index < 9; ++index) {
            requests.push_back(
                request({"echo", std::to_string(index), std::to_string(index * 29)}));
        }
        const Run outcome = run(requests, jobs);
        QVERIFY(!outcome.message_after_finish);
        for (int index = 0; index < 9; ++index) {
            QCOMPARE(outcome.messages[index], counted_to(index));
            QCOMPARE(outcome.finished[index], 1);
            QCOMPARE(outcome.results[index], std::uint8_t(index * 29));
        }
    }

    // A request's words reach the worker byte for byte, however long and whatever they hold.
    void requests_arrive_whole() {
        std::string bytes;
        for (int i = 0; i < 300'000; ++i) {
            bytes += static_cast<char>(i % 256);
        }
        const Run outcome =
            run({request({"echo", "1", "7", bytes}), request({"echo", "2", "9"})}, 1);
        QCOMPARE(outcome.results, (std::vector<std::uint8_t>{7, 9}));
        QCOMPARE(outcome.messages[1], counted_to(2));
    }

    void no_requests_start_no_worker() {
        const Run outcome = run({}, 4);
        QVERIFY(outcome.results.empty());
    }

    void many_requests_share_few_workers() {
        const std::vector<std::string> requests(40, request({"who"}));
        const Run outcome = run(requests, 3);
        QSet<QString> processes;
        for (std::size_t index = 0; index < requests.size(); ++index) {
            QCOMPARE(outcome.finished[index], 1);
            QCOMPARE(outcome.messages[index].size(), 1);
            const QStringList who = outcome.messages[index][0].split(' ');
            QVERIFY2(who[0].toUInt() < 3, qPrintable(who[0]));
            processes.insert(who[1]);
        }
        QVERIFY2(processes.size() <= 3, qPrintable(QStringList(processes.values()).join(' ')));
        QVERIFY(!processes.contains(QString::number(QCoreApplication::applicationPid())));
    }

    // The index a worker died on is reported; the other indexes go on in other workers.
    void a_dead_worker_costs_its_index_alone_data() {
        QTest::addColumn<QString>("death");
        QTest::addColumn<QString>("message");
        QTest::newRow("exit status") << "exit 5"
                                     << "the worker making it exited with status 5";
#ifdef _WIN32
        QTest::newRow("abort") << "abort"
                               << "the worker making it exited with status 3";
#else
        QTest::newRow("abort") << "abort"
                               << "the worker making it ended by signal 6 (Aborted)";
#endif
    }
    void a_dead_worker_costs_its_index_alone() {
        QFETCH(QString, death);
        QFETCH(QString, message);
        std::vector<std::string> requests;
        for (int index = 0; index < 8; ++index) {
            requests.push_back(index == 3 ? death.toStdString() + "\n"
                                          : request({"echo", "1", std::to_string(index + 1)}));
        }
        const Run outcome = run(requests, 2);
        for (int index = 0; index < 8; ++index) {
            QCOMPARE(outcome.finished[index], 1);
            if (index == 3) {
                QCOMPARE(outcome.messages[index], QStringList{message});
                QCOMPARE(outcome.results[index], std::uint8_t(0));
            } else {
                QCOMPARE(outcome.messages[index], counted_to(1));
                QCOMPARE(outcome.results[index], std::uint8_t(index + 1));
            }
        }
    }

    // Quick requests go to a worker several at a time; those it holds behind one that turns
    // out long go to a worker that waits for work. The long one here ends only once every
    // request after it has finished (the time limit is a hang guard).
    void no_request_waits_behind_a_long_one_while_a_worker_is_free() {
        QTemporaryDir directory;
        const QString released = directory.filePath("released");
        std::vector<std::string> requests(40, request({"echo", "0", "1"}));
        const std::size_t long_one = requests.size();
        requests.push_back(request({"await", released.toStdString()}));
        requests.resize(requests.size() + 40, request({"echo", "0", "1"}));
        std::vector<std::size_t> finished;
        std::size_t after_long_one = 0;
        const std::vector<std::uint8_t> results = platform::run_in_worker_processes(
            requests, 2, [](std::size_t, std::string_view) {},
            [&](std::size_t index, std::uint8_t) {
                finished.push_back(index);
                if (index > long_one && ++after_long_one == requests.size() - long_one - 1) {
                    QFile(released).open(QIODevice::WriteOnly);
                }
            },
            {std::chrono::minutes(2), false});
        QCOMPARE(results, std::vector<std::uint8_t>(requests.size(), 1));
        QCOMPARE(finished.size(), requests.size());
        QCOMPARE(finished.back(), long_one);
    }

    void an_overdue_worker_is_killed() {
        const std::vector<std::string> requests{
            request({"echo", "1", "1"}), request({"sleep", "600000"}), request({"sleep", "10"}),
            request({"echo", "2", "4"})};
        const Run outcome = run(requests, 2, {std::chrono::milliseconds(300), false});
        QCOMPARE(outcome.messages[1],
                 QStringList{"stopped: it took longer than the time limit of 0.3 s (--timeout)"});
        QCOMPARE(outcome.results, (std::vector<std::uint8_t>{1, 0, 1, 4}));
        QCOMPARE(outcome.finished, (std::vector<int>{1, 1, 1, 1}));
    }

    void a_worker_past_the_memory_cap_ends_with_its_index_reported() {
        if (worker_address_space_cap(1) == 0) {
            QSKIP("workers have no memory cap in this build");
        }
        const Run outcome = run({request({"allocate", "100"}), request({"echo", "1", "3"})}, 1,
                                {std::nullopt, true});
        QCOMPARE(outcome.messages[0], QStringList{"the worker making it ran out of memory"});
        QCOMPARE(outcome.results, (std::vector<std::uint8_t>{0, 3}));
    }

    // Each worker may take half the machine, and all of a run's workers together no more
    // than the whole of it.
    void the_memory_cap_shares_the_machine_among_the_workers_data() {
        QTest::addColumn<std::uint64_t>("physical");
        QTest::addColumn<unsigned>("workers");
        QTest::addColumn<std::uint64_t>("cap");
        constexpr std::uint64_t gib = std::uint64_t(1) << 30;
        QTest::newRow("one worker: half") << 16 * gib << 1U << 8 * gib;
        QTest::newRow("two workers: half each") << 16 * gib << 2U << 8 * gib;
        QTest::newRow("three workers: a third each") << 15 * gib << 3U << 5 * gib;
        QTest::newRow("sixteen workers: a sixteenth each") << 16 * gib << 16U << gib;
        QTest::newRow("256 workers on 2 GiB") << 2 * gib << 256U << 8 * (std::uint64_t(1) << 20);
        QTest::newRow("no worker counted: as one") << 16 * gib << 0U << 8 * gib;
        QTest::newRow("memory unknown: no cap") << std::uint64_t(0) << 4U << std::uint64_t(0);
    }
    void the_memory_cap_shares_the_machine_among_the_workers() {
        QFETCH(std::uint64_t, physical);
        QFETCH(unsigned, workers);
        QFETCH(std::uint64_t, cap);
        QCOMPARE(address_space_cap_for(physical, workers), cap);
    }

    // 40 % of the machine fits under one worker's cap, not under each of four workers'.
    void a_run_of_several_workers_caps_each_at_its_share_data() {
        QTest::addColumn<unsigned>("jobs");
        QTest::addColumn<QByteArray>("percent");
        QTest::addColumn<std::uint8_t>("result");
        QTest::newRow("one worker, 40 %") << 1U << QByteArray("40") << std::uint8_t(1);
        QTest::newRow("four workers, 40 %") << 4U << QByteArray("40") << std::uint8_t(0);
        QTest::newRow("four workers, 20 %") << 4U << QByteArray("20") << std::uint8_t(1);
    }
    void a_run_of_several_workers_caps_each_at_its_share() {
        QFETCH(unsigned, jobs);
        QFETCH(QByteArray, percent);
        QFETCH(std::uint8_t, result);
        if (worker_address_space_cap(1) == 0) {
            QSKIP("workers have no memory cap in this build");
        }
        if (result == 0 && !platform::test_support::wine_version().empty() &&
            run({request({"allocate", "60"})}, 1, {std::nullopt, true}).results[0] == 1) {
            QSKIP("Wine lacks a job's memory limit: 60 % of the machine fits under half");
        }
        // One request per worker, so that the run starts them all.
        const std::vector<std::string> requests(jobs, request({"allocate", percent.toStdString()}));
        const Run outcome = run(requests, jobs, {std::nullopt, true});
        QCOMPARE(outcome.results, std::vector<std::uint8_t>(jobs, result));
    }

    void a_child_gets_its_arguments_as_given_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringList{"a", "bc"};
        QTest::newRow("spaces and tabs") << QStringList{"two words", "tab\there", " "};
        QTest::newRow("empty") << QStringList{"", "x", ""};
        QTest::newRow("quotes") << QStringList{"\"", "say \"hi\"", "\"\""};
        QTest::newRow("backslashes")
            << QStringList{"C:\\dir\\", "a\\\\b", "end\\\\", "\\\"", "x \\\\\"y"};
        QTest::newRow("Japanese") << QStringList{"通知書 一号.pdf", "--user-data-dir=作業"};
    }
    void a_child_gets_its_arguments_as_given() {
        QFETCH(QStringList, arguments);
        QTemporaryDir directory;
        const std::string output = directory.filePath("stderr.txt").toStdString();
        std::vector<std::string> argv{QCoreApplication::applicationFilePath().toStdString(),
                                      "--child-arguments"};
        for (const QString& argument : arguments) {
            argv.push_back(argument.toStdString());
        }
        const platform::ChildOutcome outcome =
            platform::run_child(argv, output, std::chrono::seconds(60));
        QCOMPARE(outcome.kind, platform::ChildOutcome::Kind::Exited);
        QCOMPARE(outcome.code, 0);
        QFile written(QString::fromStdString(output));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The child's C runtime writes text with CR LF on Windows.
        QStringList received = QString::fromUtf8(written.readAll()).remove('\r').split('\n');
        QCOMPARE(received.takeLast(), QString());
        QCOMPARE(received, arguments);
    }

    void a_child_reports_how_it_ended() {
        QTemporaryDir directory;
        const std::string output = directory.filePath("stderr.txt").toStdString();
        const std::string program = QCoreApplication::applicationFilePath().toStdString();
        const platform::ChildOutcome exited =
            platform::run_child({program, "--child-exit", "42"}, output, std::chrono::seconds(60));
        QCOMPARE(exited.kind, platform::ChildOutcome::Kind::Exited);
        QCOMPARE(exited.code, 42);
        const platform::ChildOutcome missing =
            platform::run_child({directory.filePath("missing program").toStdString()}, output,
                                std::chrono::seconds(60));
        QCOMPARE(missing.kind, platform::ChildOutcome::Kind::NotStarted);
    }

    void an_interrupt_ends_the_workers_at_once() {
        if (!platform::test_support::wine_version().empty()) {
            QSKIP("Wine delivers no console control event (GenerateConsoleCtrlEvent fails)");
        }
        QTemporaryDir directory;
        const QString output = directory.filePath("stderr.txt");
        // Within the time limit, long before the sleeping workers would end.
        const platform::ChildOutcome outcome = platform::run_child(
            {QCoreApplication::applicationFilePath().toStdString(), "--child-interrupted"},
            output.toStdString(), std::chrono::seconds(60));
        QCOMPARE(outcome.kind, platform::ChildOutcome::Kind::Exited);
        QFile written(output);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()).trimmed(),
                 QStringLiteral("interrupted 1, finished 0, messages 0"));
    }

    // A child past its time goes with every process it started.
    void an_overdue_child_goes_with_its_helpers() {
        QTemporaryDir directory;
        const QString ticks = directory.filePath("ticks");
        const platform::ChildOutcome outcome = platform::run_child(
            {QCoreApplication::applicationFilePath().toStdString(), "--child-tree",
             ticks.toStdString()},
            directory.filePath("stderr.txt").toStdString(), std::chrono::milliseconds(1500));
        QCOMPARE(outcome.kind, platform::ChildOutcome::Kind::TimedOut);
        QVERIFY(QFileInfo(ticks).size() > 0);
        QThread::msleep(300);
        const qint64 after_kill = QFileInfo(ticks).size();
        QThread::msleep(700);
        QCOMPARE(QFileInfo(ticks).size(), after_kill);
    }
};

int main(int argc, char** argv) {
    platform::serve_worker_requests_if_started_as_one(serve_test_request);
    if (argc > 1 && std::string_view(argv[1]).starts_with("--child-")) {
        return run_as_child(argc, argv);
    }
    QCoreApplication application(argc, argv);
    WorkerProcessesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_worker_processes.moc"
