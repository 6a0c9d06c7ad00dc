#include "app/orvane.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>

#include "app/startup.h"
#include "app/theme.h"
#include "app/window_placement.h"

namespace {

// The list shows four rows of 22 pixels plus its frame, enlarged to 1.55 times.
constexpr int item_height = 22;
constexpr int base_list_height = item_height * 4 + 12;
constexpr int list_height = static_cast<int>(base_list_height * 1.55);
static_assert(list_height == 155);

constexpr int button_height = 34;

QLabel* centred_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* styled_label(const QString& text, const QString& sheet, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(sheet);
    return label;
}

// A label that keeps to one line at whatever width the layout gives it: the text is cut
// with "…" where it does not fit, and the tool tip always holds all of it.
class OneLineLabel : public QLabel {
public:
    OneLineLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_text_(text) {
        setToolTip(text);
        setWordWrap(false);
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    }

protected:
    void showEvent(QShowEvent* event) override {
        QLabel::showEvent(event);
        elide();
    }
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            elide();
        }
    }

private:
    // Only a shown label has its final font and width; until then it holds the whole text.
    void elide() {
        if (isVisible()) {
            setText(fontMetrics().elidedText(full_text_, Qt::ElideRight, contentsRect().width()));
        }
    }

    QString full_text_;
};

QPushButton* step_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setMinimumHeight(button_height);
    return button;
}

// A step of the guide: its layout and its header row.
struct Step {
    QVBoxLayout* layout;
    QHBoxLayout* header;
};

}  // namespace

Orvane::Orvane() : QWidget(nullptr) {
    selected_folder.reset();
    xml_files.clear();
    temp_extract_dir.reset();
    temp_html_files.clear();
    is_dragging = false;
    init_ui();
    register_exit_cleanup([this] { cleanup_all_temp_files(); });
}

QString Orvane::get_resource_path(const QString& relative_path) {
    // Installed as PREFIX/bin/orvane, the package keeps its resources in PREFIX/share/orvane.
    const QDir program_dir(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(
        program_dir.filePath(QStringLiteral("../") + QStringLiteral(ORVANE_RESOURCE_SUBDIR)));
    QString base = QDir::currentPath();
    if (QFileInfo(program_dir.absolutePath()).fileName() == QStringLiteral(ORVANE_BIN_SUBDIR) &&
        QFileInfo(installed).isDir()) {
        base = installed;
    }
    return QDir::toNativeSeparators(base + QLatin1Char('/') + relative_path);
}

// The window keeps its size; on a small or scaled screen it moves so that it stays whole and
// step 4 stays within reach. The frame is known once the window is shown.
void Orvane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const QScreen* shown_on = screen()) {
        const QRect frame = frameGeometry();
        const QPoint origin = fitted_frame_origin(frame, shown_on->availableGeometry());
        if (origin != frame.topLeft()) {
            move(origin);
        }
    }
}

void Orvane::init_ui() {
    setWindowTitle(QStringLiteral("オルヴァン"));
    const QString icon_path = get_resource_path(QStringLiteral("orvane2.ico"));
    if (QFileInfo::exists(icon_path)) {
        setWindowIcon(QIcon(icon_path));
    }
    setGeometry(200, 200, 450, 680);
    setFixedSize(450, 680);
    setAcceptDrops(true);
    normal_stylesheet = theme::window_sheet();

    drag_overlay = new QLabel(QStringLiteral("ここにドロップして読み込み"), this);
    drag_overlay->setObjectName(QStringLiteral("drag_overlay"));
    drag_overlay->setAlignment(Qt::AlignCenter);
    drag_overlay->setStyleSheet(theme::drag_overlay_sheet());
    drag_overlay->hide();

    auto* main_layout = new QVBoxLayout(this);
    main_layout->setSpacing(5);
    main_layout->setContentsMargins(20, 20, 20, 20);

    auto* title_label = centred_label(QStringLiteral("オルヴァン"), this);
    title_label->setStyleSheet(theme::title_label_sheet());
    main_layout->addWidget(title_label);
    auto* description_label = centred_label(
        QStringLiteral("公文書XMLを「読めない」から「見える」へ。スマートにプレビュー"), this);
    description_label->setStyleSheet(theme::description_label_sheet());
    main_layout->addWidget(description_label);
    main_layout->addSpacing(5);

    // Each step: its layout in main_layout, headed by the badge and the title at the left;
    // badge and title join the step maps. The caller adds the step's controls below.
    const auto add_step = [this, main_layout](int number, const QString& text) {
        auto* layout = new QVBoxLayout;
        layout->setSpacing(5);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* badge = centred_label(QString::number(number), this);
        badge->setObjectName(QStringLiteral("step_number_%1").arg(number));
        auto* title = new QLabel(text, this);
        title->setObjectName(QStringLiteral("step_title_%1").arg(number));
        auto* header = new QHBoxLayout;
        header->setSpacing(5);
        header->setContentsMargins(0, 0, 0, 0);
        header->addWidget(badge);
        header->addWidget(title);
        header->addStretch();
        layout->addLayout(header);
        main_layout->addLayout(layout);
        step_numbers.insert(number, badge);
        step_titles.insert(number, title);
        return Step{layout, header};
    };

    // Step 1: choose a folder or a ZIP archive.
    const Step step1 = add_step(1, QStringLiteral("ファイルを選択"));
    // Before the stretch. QLabel shows "&" literally; only buttons treat it as a mnemonic.
    step1.header->insertWidget(2, styled_label(QStringLiteral("ドラッグ&ドロップ対応"),
                                               theme::drag_drop_hint_sheet(), this));
    auto* step1_note = new OneLineLabel(
        QStringLiteral(
            "XMLファイルとスタイルシート（XSL）の入ったZIPまたはフォルダを選択してください"),
        this);
    step1_note->setStyleSheet(theme::step1_note_sheet());
    step1.layout->addWidget(step1_note);
    auto* buttons_layout = new QHBoxLayout;
    buttons_layout->setSpacing(10);
    buttons_layout->setContentsMargins(0, 0, 0, 0);
    folder_button = step_button(QStringLiteral("フォルダを選択"), this);
    folder_button->setObjectName(QStringLiteral("folder_button"));
    connect(folder_button, &QPushButton::clicked, this, &Orvane::select_folder);
    buttons_layout->addWidget(folder_button);
    zip_button = step_button(QStringLiteral("ZIPファイルを選択"), this);
    zip_button->setObjectName(QStringLiteral("zip_button"));
    connect(zip_button, &QPushButton::clicked, this, &Orvane::select_zip);
    buttons_layout->addWidget(zip_button);
    step1.layout->addLayout(buttons_layout);
    folder_label = new QLabel(QStringLiteral("ZIP またはフォルダを選択してください"), this);
    folder_label->setObjectName(QStringLiteral("folder_label"));
    // It shows names from the file system and from archives, never markup.
    folder_label->setTextFormat(Qt::PlainText);
    folder_label->setWordWrap(true);
    folder_label->setMaximumHeight(60);
    step1.layout->addWidget(folder_label);
    main_layout->addSpacing(12);

    // Step 2: load the XML files.
    QVBoxLayout* step2_layout = add_step(2, QStringLiteral("XMLファイルを読み込む")).layout;
    load_button = step_button(QStringLiteral("XMLファイルを読み込む"), this);
    load_button->setObjectName(QStringLiteral("load_button"));
    load_button->setEnabled(false);
    connect(load_button, &QPushButton::clicked, this, &Orvane::load_xml_files);
    step2_layout->addWidget(load_button);
    main_layout->addSpacing(12);

    // Step 3: choose a file.
    QVBoxLayout* step3_layout = add_step(3, QStringLiteral("表示するファイルを選択")).layout;
    file_list = new QListWidget(this);
    file_list->setObjectName(QStringLiteral("file_list"));
    file_list->setFixedHeight(list_height);
    // Each item's size goes through the style sheets: a long list is laid out a batch at a
    // time, the event loop served in between.
    file_list->setLayoutMode(QListView::Batched);
    connect(file_list, &QListWidget::itemSelectionChanged, this, &Orvane::on_file_selected);
    step3_layout->addWidget(file_list);
    main_layout->addSpacing(12);

    // Step 4: preview it.
    QVBoxLayout* step4_layout = add_step(4, QStringLiteral("XMLファイルをプレビュー")).layout;
    view_button = step_button(QStringLiteral("選択したXMLファイルを表示"), this);
    view_button->setObjectName(QStringLiteral("view_button"));
    view_button->setEnabled(false);
    connect(view_button, &QPushButton::clicked, this, &Orvane::open_in_browser);
    step4_layout->addWidget(view_button);
    main_layout->addSpacing(5);

    auto* print_info_label = centred_label(
        QStringLiteral("印刷・PDF保存は、プレビュー画面下部のボタンをご利用ください"), this);
    print_info_label->setStyleSheet(theme::print_info_label_sheet());
    main_layout->addWidget(print_info_label);

    _update_step_status(1, StepState::Active);
    _update_step_status(2, StepState::Inactive);
    _update_step_status(3, StepState::Inactive);
    _update_step_status(4, StepState::Inactive);

    setStyleSheet(normal_stylesheet);
}

void Orvane::_update_step_status(int step_number, StepState state) {
    if (step_numbers.isEmpty() || step_titles.isEmpty() || !step_numbers.contains(step_number) ||
        !step_titles.contains(step_number)) {
        return;
    }
    step_numbers.value(step_number)->setStyleSheet(theme::step_badge_sheet(state));
    step_titles.value(step_number)->setStyleSheet(theme::step_title_sheet(state));
}
