// The handle template gives a handle back exactly once, through the function it names, and
// treats -1 as "no handle" for integer handles.
#include <QTest>

#include <vector>

#include "base/handle.h"

namespace {

// The handle takes its function as a template argument, so the function cannot carry state of its
// own. The calls are recorded in these two lists at file scope instead.
std::vector<int*> freed_pointers;
std::vector<int> closed_descriptors;

void free_pointer(int* pointer) {
    freed_pointers.push_back(pointer);
}

int close_descriptor(int descriptor) {
    closed_descriptors.push_back(descriptor);
    return 0;
}

}  // namespace

class HandleTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so one row's calls are not
    // counted in the next.
    void init() {
        freed_pointers.clear();
        closed_descriptors.clear();
    }

    void pointer_freed_once_when_it_goes() {
        int object = 0;
        {
            const Handle<free_pointer> handle(&object);
            QCOMPARE(handle.get(), &object);
        }
        // The inner block has ended, so the destructor has run. Comparing the whole list catches a
        // second call as well as a lacking one.
        QCOMPARE(freed_pointers, std::vector<int*>{&object});
    }

    void empty_pointer_never_freed() {
        { const Handle<free_pointer> handle; }
        { const Handle<free_pointer> handle(nullptr); }
        QVERIFY(freed_pointers.empty());
    }

    void reset_frees_the_old_and_moving_keeps_one_owner() {
        int first = 0;
        int second = 0;
        Handle<free_pointer> handle(&first);
        handle.reset(&second);
        QCOMPARE(freed_pointers, std::vector<int*>{&first});
        // The reset above has freed first. From here only moved owns second, and the list below
        // would show it twice if the emptied handle still held it.
        Handle<free_pointer> moved = std::move(handle);
        QVERIFY(!handle);
        moved.reset();
        QCOMPARE(freed_pointers, (std::vector<int*>{&first, &second}));
    }

    void descriptor_closed_once_and_minus_one_is_empty_data() {
        QTest::addColumn<int>("descriptor");
        QTest::addColumn<bool>("owned");
        // Zero is a valid descriptor, so an integer handle cannot use it for "empty" the way a
        // pointer uses null.
        QTest::newRow("zero is a descriptor") << 0 << true;
        QTest::newRow("ordinary descriptor") << 7 << true;
        QTest::newRow("-1 is none") << -1 << false;
    }
    void descriptor_closed_once_and_minus_one_is_empty() {
        QFETCH(int, descriptor);
        QFETCH(bool, owned);
        {
            const Handle<close_descriptor> handle(descriptor);
            QCOMPARE(static_cast<bool>(handle), owned);
            QCOMPARE(static_cast<int>(handle.get()), descriptor);
        }
        QCOMPARE(closed_descriptors, owned ? std::vector<int>{descriptor} : std::vector<int>{});
    }

    void released_descriptor_is_not_closed() {
        // Starts at -1 so that the 5 checked below can only come from release().
        int released = -1;
        {
            Handle<close_descriptor> handle(5);
            released = handle.release();
            QVERIFY(!handle);
        }
        QCOMPARE(released, 5);
        QVERIFY(closed_descriptors.empty());
    }
};

QTEST_APPLESS_MAIN(HandleTest)
#include "test_handle.moc"
