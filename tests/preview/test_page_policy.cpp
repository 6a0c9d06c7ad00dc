/*
 * Checks the bytes of the content policy that is put into a preview page. One data-driven test
 * runs insert_page_policy over small pages and compares each whole result with an expected page in
 * which "{P}" stands for the policy. The other takes the click handler out of the print button's
 * HTML, hashes it and requires the policy's script rule to name exactly that hash, so the button
 * and the policy can only change together.
 */
#include <QCryptographicHash>
#include <QTest>
#include <string>

#include "preview/page_policy.h"
#include "preview/print_button.h"

namespace {

// Copies the text with its explicit length, so no terminating null byte is needed.
const QByteArray policy(page_policy_meta.data(), static_cast<qsizetype>(page_policy_meta.size()));

}  // namespace

class PagePolicyTest : public QObject {
    Q_OBJECT

private slots:
    // The policy goes before the first element, after what must stay first.
    void stands_before_the_first_element_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");  // "{P}" marks the policy
        QTest::newRow("element first")
            << QByteArray("<html><body/></html>") << QByteArray("{P}<html><body/></html>");
        QTest::newRow("XML declaration") << QByteArray("<?xml version=\"1.0\"?>\n<html/>")
                                         << QByteArray("<?xml version=\"1.0\"?>\n{P}<html/>");
        QTest::newRow("declaration and document type")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
                   "Strict//EN\" \"x.dtd\">\n<html/>")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
                   "Strict//EN\" \"x.dtd\">\n{P}<html/>");
        QTest::newRow("lower-case document type after white space")
            << QByteArray("\n  <!doctype html>\n<p>x</p>")
            << QByteArray("\n  <!doctype html>\n{P}<p>x</p>");
        // A browser ends the document type at the first ">", quotes or not.
        QTest::newRow("\">\" inside a quoted identifier")
            << QByteArray("<!DOCTYPE html SYSTEM \"a>b\"><img src=x>")
            << QByteArray("<!DOCTYPE html SYSTEM \"a>{P}b\"><img src=x>");
        QTest::newRow("comment first")
            << QByteArray("<!-- c --><html/>") << QByteArray("{P}<!-- c --><html/>");
        QTest::newRow("text first")
            << QByteArray("text <b>x</b>") << QByteArray("{P}text <b>x</b>");
        QTest::newRow("unterminated declaration")
            << QByteArray("<?xml ") << QByteArray("{P}<?xml ");
        QTest::newRow("empty") << QByteArray() << QByteArray("{P}");
    }
    // Each row compares the whole page, so a policy inserted twice or a lost byte fails as well as
    // a wrong position.
    void stands_before_the_first_element() {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        std::string text = page.toStdString();
        insert_page_policy(text);
        QCOMPARE(QByteArray::fromStdString(text), expected.replace("{P}", policy));
    }

    // The policy allows the print button's click handler by its hash, and no other script.
    void allows_exactly_the_print_handler() {
        const QByteArray button(print_button_html.data(),
                                static_cast<qsizetype>(print_button_html.size()));
        // The searched text is 9 characters long. If it is missing, indexOf gives -1 and start
        // becomes 8, which the next check rejects.
        const qsizetype start = button.indexOf("onclick=\"") + 9;
        QVERIFY(start > 9);
        const QByteArray handler = button.mid(start, button.indexOf('"', start) - start);
        const QByteArray hash =
            QCryptographicHash::hash(handler, QCryptographicHash::Sha256).toBase64();
        // The value runs up to the last quote in the policy, so content must stay its last quoted
        // attribute.
        const qsizetype content = policy.indexOf("content=\"") + 9;
        const QList<QByteArray> directives =
            policy.mid(content, policy.lastIndexOf('"') - content).split(';');
        QByteArrayList scripts;
        for (const QByteArray& directive : directives) {
            if (directive.trimmed().startsWith("script-src ")) {
                scripts << directive.trimmed();
            }
        }
        // Comparing the whole list also fails on a second script-src directive or an extra source
        // in the only one.
        QCOMPARE(scripts, QByteArrayList{"script-src 'unsafe-hashes' 'sha256-" + hash + "'"});
    }
};

// No application object is created, as these tests handle only byte strings.
QTEST_APPLESS_MAIN(PagePolicyTest)
#include "test_page_policy.moc"
