// The window's long steps measured from the window: through the worker process as the
// window runs them, and in-process as the window ran them before; the memory of the
// window's preview; and start-up to the first painted window, Orvane's against a bare Qt
// window with the same widgets.
//
//   bench_window worker-cost preview FILE | extract ARCHIVE | load FOLDER
//   (QT_QPA_PLATFORM=offscreen)
//       prints "IN_PROCESS_MS WORKER_MS", the medians of 15 runs each
//   bench_window preview-memory FILE
//       previews FILE as the view button does; prints "WINDOW_PEAK_KB WORKER_PEAK_KB"
//   bench_window startup orvane | bare | bare-styled
//       starts, shows the window and ends as soon as it has been painted
//   bench_window longest-gap extract ARCHIVE | load FOLDER
//       runs the step as its button does, in the shown window (the load with its list
//       filled); prints "LONGEST_GAP_MS STEP_MS", the longest time the event loop went
//       without serving a 1 ms timer, during the step and in the 3 s after it, and the
//       whole step

#include <QApplication>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/orvane.h"
#include "app/orvane_test_access.h"
#include "tests/support/window_widgets.h"
#include "app/startup.h"
#include "app/theme.h"
#include "app/worker_mode.h"
#include "app/worker_process.h"
#include "catalogue/xml_catalogue.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/temporary_storage.h"
#include "preview/page_generation.h"
#include "preview/preview_file.h"
#include "sources/zip_extraction.h"
#include "platform/system.h"

namespace {

constexpr int runs = 15;

double median_ms(const std::function<void()>& step) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench_window: %s failed\n", what);
        std::exit(1);
    }
}

int worker_cost(const std::string& kind, const std::string& input) {
    Orvane window;
    std::function<void()> in_process;
    std::function<void()> through_worker;
    if (kind == "preview") {
        const std::string root = folder_of(input);
        in_process = [&] {
            const auto file = write_preview_file([&](PageSink& sink) {
                generate_html_page(input, XSLT_AVAILABLE, root, PagePlace::Elsewhere, sink);
            });
            require(bool(file), "in-process preview");
            QFile::remove(decode_native_path(QByteArray::fromStdString(*file)));
        };
        through_worker = [&] {
            const auto file = create_preview_file();
            require(bool(file), "preview file");
            const WorkerOutcome outcome = run_in_worker(
                window, {request::PreviewPage{input, XSLT_AVAILABLE, root, *file}, "bench"});
            require(outcome.kind == WorkerOutcome::Kind::Done, "worker preview");
            QFile::remove(decode_native_path(QByteArray::fromStdString(*file)));
        };
    } else if (kind == "extract") {
        in_process = [&] {
            const auto directory = platform::create_extraction_directory();
            require(directory && extract_zip_archive(input, *directory), "in-process extraction");
            platform::remove_tree(*directory, platform::OnFailure::Continue);
        };
        through_worker = [&] {
            const auto directory = platform::create_extraction_directory();
            require(static_cast<bool>(directory), "extraction directory");
            const WorkerOutcome outcome =
                run_in_worker(window, {request::Extraction{input, *directory, {}}, "bench"});
            require(outcome.kind == WorkerOutcome::Kind::Done, "worker extraction");
            platform::remove_tree(*directory, platform::OnFailure::Continue);
        };
    } else if (kind == "load") {
        in_process = [&] {
            std::vector<CatalogueEntry> catalogue;
            require(build_catalogue(input, catalogue) && !catalogue.empty(), "in-process load");
        };
        through_worker = [&] {
            const WorkerOutcome outcome = run_in_worker(window, {request::Load{input}, "bench"});
            require(outcome.kind == WorkerOutcome::Kind::Done && !outcome.catalogue.empty(),
                    "worker load");
        };
    } else {
        return 2;
    }
    in_process();  // warm the cache
    through_worker();
    const double worker = median_ms(through_worker);
    const double local = median_ms(in_process);
    std::printf("%.2f %.2f\n", local, worker);
    return 0;
}

void serve_loop_for(qint64 ms) {
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

int longest_gap(const std::string& kind, const std::string& input) {
    Orvane window;
    window.show();
    serve_loop_for(200);  // shown and painted before the step starts
    const QString path = decode_native_path(QByteArray::fromStdString(input));
    qint64 longest_ns = 0;
    QElapsedTimer since_tick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest_ns = std::max(longest_ns, since_tick.nsecsElapsed());
        since_tick.start();
    });
    QElapsedTimer step;
    step.start();
    since_tick.start();
    ticker.start(1);
    if (kind == "extract") {
        window.process_zip_file(path);
        require(OrvaneProbe::temp_extract_dir(window).has_value() &&
                    OrvaneProbe::selected_folder(window).has_value(),
                "extraction");
    } else if (kind == "load") {
        window.process_folder(path);
        window.load_xml_files();
        require(file_list(window)->count() > 0 &&
                    file_list(window)->count() == OrvaneProbe::xml_files(window).size(),
                "load");
    } else {
        return 2;
    }
    const qint64 step_ns = step.nsecsElapsed();
    // What the step leaves the loop to do (the list's layout, its first paint) counts too.
    serve_loop_for(3000);
    std::printf("%.1f %.1f\n", static_cast<double>(longest_ns) / 1e6,
                static_cast<double>(step_ns) / 1e6);
    window.cleanup_temp_files();
    return 0;
}

// Stands in for the browser: the preview's request to open the page goes nowhere.
class NoBrowser : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl&) {}
};

int preview_memory(const std::string& file) {
    Orvane window;
    NoBrowser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    auto* item = new QListWidgetItem(QStringLiteral("document.xml"));
    item->setData(Qt::UserRole, decode_native_path(QByteArray::fromStdString(file)));
    file_list(window)->addItem(item);
    file_list(window)->setCurrentItem(item);
    window.open_in_browser();
    require(OrvaneProbe::temp_html_files(window).size() == 1, "window preview");
    QFile::remove(OrvaneProbe::temp_html_files(window).first());
    const platform::PeakMemory peak = platform::peak_memory();
    std::printf("%ld %ld\n", peak.self_kilobytes, peak.children_kilobytes);
    return 0;
}

// Ends the process once `window` has been painted for the first time.
class EndAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, [] { std::_Exit(0); });
        }
        return false;
    }
};

EndAfterFirstPaint end_after_first_paint;

void watch_the_orvane_window() {
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<Orvane*>(widget) != nullptr) {
                widget->installEventFilter(&end_after_first_paint);
            }
        }
    });
}

// The same widget tree without the program: no icon, no notices, no step guide, no
// operations; with `styled`, the theme's style sheets on the same widgets, so that the
// difference left is the program's own.
int bare_window(int argc, char** argv, bool styled) {
    QApplication app(argc, argv);
    if (styled) {
        app.setStyleSheet(theme::application_sheet());
    }
    QWidget window;
    window.setGeometry(200, 200, 450, 680);
    window.setFixedSize(450, 680);
    const auto sheet = [styled](QWidget* widget, const QString& text) {
        if (styled) {
            widget->setStyleSheet(text);
        }
    };
    auto* overlay = new QLabel(QStringLiteral("ここにドロップして読み込み"), &window);
    sheet(overlay, theme::drag_overlay_sheet());
    overlay->hide();
    auto* layout = new QVBoxLayout(&window);
    const auto label = [&](const char* text, const QString& look = {}) {
        auto* widget = new QLabel(QString::fromUtf8(text), &window);
        sheet(widget, look);
        layout->addWidget(widget);
        return widget;
    };
    const auto button = [&](const char* text) {
        layout->addWidget(new QPushButton(QString::fromUtf8(text), &window));
    };
    const auto step = [&](const char* number, const char* title, StepState state) {
        label(number, theme::step_badge_sheet(state));
        label(title, theme::step_title_sheet(state));
    };
    label("オルヴァン", theme::title_label_sheet());
    label("公文書XMLを「読めない」から「見える」へ。スマートにプレビュー",
          theme::description_label_sheet());
    step("1", "ファイルを選択", StepState::Active);
    label("ドラッグ&ドロップ対応", theme::drag_drop_hint_sheet());
    label("XMLファイルとスタイルシート（XSL）の入ったZIPまたはフォルダを選択してください",
          theme::step1_note_sheet());
    button("フォルダを選択");
    button("ZIPファイルを選択");
    label("ZIP またはフォルダを選択してください")->setWordWrap(true);
    step("2", "XMLファイルを読み込む", StepState::Inactive);
    button("XMLファイルを読み込む");
    step("3", "表示するファイルを選択", StepState::Inactive);
    layout->addWidget(new QListWidget(&window));
    step("4", "XMLファイルをプレビュー", StepState::Inactive);
    button("選択したXMLファイルを表示");
    label("印刷・PDF保存は、プレビュー画面下部のボタンをご利用ください",
          theme::print_info_label_sheet());
    sheet(&window, theme::window_sheet());
    window.installEventFilter(&end_after_first_paint);
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    serve_as_worker_if_started_as_one();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "worker-cost") {
        QApplication app(argc, argv);
        return worker_cost(arguments[1], arguments[2]);
    }
    if (arguments.size() == 3 && arguments[0] == "longest-gap") {
        QApplication app(argc, argv);
        return longest_gap(arguments[1], arguments[2]);
    }
    if (arguments.size() == 2 && arguments[0] == "preview-memory") {
        QApplication app(argc, argv);
        return preview_memory(arguments[1]);
    }
    if (arguments.size() == 2 && arguments[0] == "startup") {
        int qt_argc = 1;
        if (arguments[1] == "bare" || arguments[1] == "bare-styled") {
            return bare_window(qt_argc, argv, arguments[1] == "bare-styled");
        }
        qAddPreRoutine(watch_the_orvane_window);
        return run_orvane(qt_argc, argv);
    }
    std::fprintf(stderr,
                 "usage: bench_window worker-cost KIND INPUT | longest-gap KIND INPUT | "
                 "preview-memory FILE | startup orvane|bare|bare-styled\n");
    return 2;
}

#include "window_driver.moc"
