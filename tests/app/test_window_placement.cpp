// Where the window goes on screens too small or too scaled for its fixed size.
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "app/orvane.h"
#include "tests/support/window_widgets.h"
#include "app/window_placement.h"

// Checks the window's placement first as pure arithmetic and then on a live window. The table
// hands a frame and a free area to fitted_frame_origin() and compares the corner it returns: moved
// just far enough to fit, or held at the area's top or left edge when the frame is too large. The
// live test then asks that a shown window's frame and its view button lie within its screen's free
// area, and is skipped where the frame cannot fit.
class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void fits_the_frame_into_the_free_area_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("origin");
        // A 450 × 680 client at 200,200 under a 30-pixel title bar and 8-pixel borders.
        const QRect frame(192, 170, 466, 718);
        // The frame ends at 192 + 466 = 658 and 170 + 718 = 888, inside the area, so it stays put.
        QTest::newRow("1920 × 1080, taskbar below")
            << frame << QRect(0, 0, 1920, 1040) << QPoint(192, 170);
        // The lowest origin that fits is 728 - 718 = 10.
        QTest::newRow("1366 × 768, taskbar below: up just enough")
            << frame << QRect(0, 0, 1366, 728) << QPoint(192, 10);
        // 718 exceeds 693, so the bottom is given up to keep the title bar within reach.
        QTest::newRow("1920 × 1080 at 150 %: taller than the free area, title bar at its top")
            << frame << QRect(0, 0, 1280, 693) << QPoint(192, 0);
        // The area ends at 40 + 728 = 768, and 768 - 718 = 50.
        QTest::newRow("taskbar above") << frame << QRect(0, 40, 1366, 728) << QPoint(192, 50);
        // 600 - 466 = 134.
        QTest::newRow("narrow screen: left just enough")
            << frame << QRect(0, 0, 600, 1000) << QPoint(134, 170);
        QTest::newRow("narrower than the frame: left edge kept")
            << frame << QRect(0, 0, 400, 1000) << QPoint(0, 170);
        // 192 lies left of this screen, so the frame moves right to its edge at 1920.
        QTest::newRow("a screen right of the primary one")
            << frame << QRect(1920, 0, 1366, 728) << QPoint(1920, 10);
        // No room to spare on any side: an edge computed one pixel off would move the frame.
        QTest::newRow("exactly fitting") << frame << QRect(192, 170, 466, 718) << QPoint(192, 170);
    }
    void fits_the_frame_into_the_free_area() {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, origin);
        QCOMPARE(fitted_frame_origin(frame, available), origin);
    }

    // Run on a 1366 × 768 screen here (on Windows, on whatever screen the test has): the whole
    // frame and step 4's button stay on it.
    void stays_whole_on_a_small_screen() {
        Orvane window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        // Includes the title bar and borders, unlike size().
        const QRect frame = window.frameGeometry();
        QCOMPARE(window.size(), QSize(450, 680));
#ifndef Q_OS_WIN
        QCOMPARE(available.size(), QSize(1366, 768));  // the offscreen screen the test is given
#endif
        if (frame.width() > available.width() || frame.height() > available.height()) {
            QSKIP("the screen is smaller than the window");
        }
        QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2 %3×%4")
                                                           .arg(frame.x())
                                                           .arg(frame.y())
                                                           .arg(frame.width())
                                                           .arg(frame.height())));
        // Mapped to global coordinates, the ones the screen's free area is given in.
        const QRect view_area(view_button(window)->mapToGlobal(QPoint(0, 0)),
                              view_button(window)->size());
        QVERIFY(available.contains(view_area));
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "test_window_placement.moc"
