#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/step_state.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QPushButton;
class QResizeEvent;
class QShowEvent;
struct CatalogueEntry;
struct WorkerOutcome;
struct WorkerRequest;

// The program's only window: owns every widget and all state of a run.
// Each subsystem's steps are defined in a file of their own (app/*_steps.cpp).
class Orvane : public QWidget {
    Q_OBJECT

public:
    Orvane();

    static QString get_resource_path(const QString& relative_path);

    // Step guide (app/orvane.cpp).
    void _update_step_status(int step_number, StepState state);

    // Folder source (app/source_steps.cpp).
    void select_folder();
    void process_folder(const QString& folder_path);

    // ZIP source (app/source_steps.cpp).
    void select_zip();
    void process_zip_file(const QString& zip_file);
    bool extract_zip_files(const QString& zip_path);

    // A path given on the command line (app/source_steps.cpp).
    void open_given_path(const QString& path);

    // Drag and drop (app/source_steps.cpp).
    void _show_drag_feedback();
    void _hide_drag_feedback();

    // Temporary storage (app/temp_storage.cpp).
    void cleanup_temp_files();
    void cleanup_all_temp_files();

    // Catalogue (app/catalogue_steps.cpp). Each list item holds its file's path as text
    // under Qt::UserRole and, under native_path_role, as the walk's own bytes, which the
    // text cannot carry when a name is not UTF-8.
    static constexpr int native_path_role = Qt::UserRole + 1;
    void load_xml_files();
    void on_file_selected();

    // Preview (app/preview_steps.cpp).
    void open_in_browser();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Tests read and set the state a user cannot see through it (app/orvane_test_access.h).
    friend class OrvaneProbe;
    // It sets worker_running while a worker runs.
    friend WorkerOutcome run_in_worker(Orvane& window, const WorkerRequest& step);

    void init_ui();
    // Parts of the steps (app/source_steps.cpp, app/catalogue_steps.cpp).
    void adopt_source(const QString& label_text);
    void fill_list(unsigned load, const std::vector<CatalogueEntry>& catalogue);

    // State of a run.
    std::optional<QString> selected_folder;
    QStringList xml_files;
    std::optional<QString> temp_extract_dir;
    // The files of that extraction written under another name than their archive gives, by
    // path ("/" between components): the name as the archive holds it, for the list's tooltip.
    QHash<QString, QString> archived_names;
    QStringList temp_html_files;
    bool is_dragging = false;
    // A long step runs in a worker process (app/worker_process.h): the window refuses drops
    // until it has ended.
    bool worker_running = false;
    // The loads begun so far: a list still being filled stops when another load begins.
    unsigned loads_begun = 0;

    // Widgets and styles, set by init_ui. Each widget a test looks for carries its field's
    // name as its object name.
    QString normal_stylesheet;
    QLabel* drag_overlay = nullptr;
    QPushButton* folder_button = nullptr;
    QPushButton* zip_button = nullptr;
    QLabel* folder_label = nullptr;
    QPushButton* load_button = nullptr;
    QListWidget* file_list = nullptr;
    QPushButton* view_button = nullptr;
    QMap<int, QLabel*> step_numbers;
    QMap<int, QLabel*> step_titles;
};
