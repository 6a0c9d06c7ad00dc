#include "cli/export_plan.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/paths.h"
#include "catalogue/xml_catalogue.h"
#include "catalogue/xml_walk.h"
#include "cli/path_text.h"
#include "platform/files.h"
#include "sources/zip_extraction.h"

namespace {

// A tree on disk and the place its content takes in the output folder.
struct Layer {
    std::string root;
    std::string prefix;
    int depth;  // 0 for the source, n for an archive nested n levels deep
    std::unordered_map<std::string, const TreeEntry*> entries;  // by path below root
    std::vector<TreeEntry> listing;
};

// The name without its suffix: "doc" for "doc.XML", "a" for "a.zip".
std::string without_suffix(std::string_view relative) {
    const std::string_view name = last_component(relative);
    return join_path(parent_part(relative), name.substr(0, name.rfind('.')));
}

class Planner {
public:
    Planner(std::string workspace, bool with_pdf)
        : workspace_(std::move(workspace)), with_pdf_(with_pdf) {}

    Result<ExportPlan> run(const std::string& root,
                           std::optional<platform::FileIdentity> excluded) {
        layers_.push_back(std::make_unique<Layer>(Layer{root, "", 0, {}, {}}));
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            const std::vector<std::string> archives =
                walk(*layers_[i], i == 0 ? excluded : std::nullopt);
            for (const std::string& archive : archives) {
                extract_nested(*layers_[i], archive);
            }
        }
        if (auto planned = plan_documents(); !planned) {
            return planned.reason();
        }
        plan_.writes_index = claim(index_page_name, "the export's index", "the export's index");
        report_renamed_copies();
        spread_copies_over_folders();
        return std::move(plan_);
    }

private:
    // A name for one of the export's own files (`what` for the problem, `owner` for the
    // report of a rename). A source file that holds it moves aside (move_copy_aside), so that
    // nothing of the source stands where the export's page or index belongs.
    bool claim(const std::string& output, std::string_view what, std::string_view owner) {
        if (claimed_.insert(output).second) {
            return true;
        }
        if (const auto held = copy_at_.find(output); held != copy_at_.end()) {
            const std::size_t copy = held->second;
            copy_at_.erase(held);
            move_copy_aside(copy, owner);
            return true;
        }
        plan_.problems.push_back(
            {output, std::string("already taken by a folder of the source or another output; ") +
                         std::string(what) + " is not written"});
        return false;
    }

    // "NAME.package.html", then "NAME.package-2.html" and on: a name no planned output takes.
    // A later page that wants the new name moves the copy again.
    void move_copy_aside(std::size_t copy, std::string_view owner) {
        const std::string& original =
            renamed_.try_emplace(copy, plan_.copies[copy].target, std::string(owner))
                .first->second.first;
        const std::string stem = without_suffix(original) + ".package";
        const std::string_view name = last_component(original);
        const std::string suffix(name.substr(name.rfind('.')));
        std::string moved = stem + suffix;
        for (int n = 2; claimed_.contains(moved); ++n) {
            moved = stem + "-" + std::to_string(n) + suffix;
        }
        claimed_.insert(moved);
        copy_at_.emplace(moved, copy);
        plan_.copies[copy].target = std::move(moved);
    }

    void report_renamed_copies() {
        for (const auto& [copy, original] : renamed_) {
            plan_.renamed.push_back({original.first, "copied as " + plan_.copies[copy].target +
                                                         "; the name belongs to " +
                                                         original.second});
        }
        std::ranges::sort(plan_.renamed, {}, &PlanProblem::subject);
    }

    // Plans the copy of one layer; returns its archives to extract, in listing order.
    std::vector<std::string> walk(Layer& layer, std::optional<platform::FileIdentity> excluded) {
        std::vector<TreeProblem> problems;
        layer.listing = list_tree(layer.root, excluded, problems);
        for (TreeProblem& problem : problems) {
            const std::string subject = join_path(layer.prefix, problem.relative);
            plan_.problems.push_back({subject.empty() ? "." : subject, std::move(problem.reason)});
        }
        std::vector<std::string> archives;
        for (const TreeEntry& entry : layer.listing) {
            layer.entries.emplace(entry.relative, &entry);
            const std::string output = join_path(layer.prefix, entry.relative);
            switch (entry.kind) {
            case EntryKind::Directory:
                claimed_.insert(output);
                plan_.directories.push_back(output);
                break;
            case EntryKind::File:
                claimed_.insert(output);
                copy_at_.emplace(output, plan_.copies.size());
                plan_.copies.push_back({join_path(layer.root, entry.relative), output});
                if (has_suffix(last_component(entry.relative), ".zip")) {
                    archives.push_back(entry.relative);
                }
                break;
            case EntryKind::Skipped: plan_.skipped.push_back({output, entry.reason}); break;
            }
        }
        return archives;
    }

    void extract_nested(const Layer& parent, const std::string& archive) {
        const std::string subject = join_path(parent.prefix, archive);
        if (parent.depth + 1 > deepest_nested_archive) {
            plan_.problems.push_back({subject, "archive nested more than " +
                                                   std::to_string(deepest_nested_archive) +
                                                   " levels deep; copied, not extracted"});
            return;
        }
        const std::string folder = join_path(parent.prefix, without_suffix(archive));
        if (claimed_.contains(folder)) {
            plan_.problems.push_back(
                {subject,
                 "a file or folder named like the archive without \".zip\" is already "
                 "there; copied, not extracted"});
            return;
        }
        const std::string directory =
            join_path(workspace_, "nested-" + std::to_string(layers_.size()));
        if (auto made = platform::make_directory(directory, platform::Access::Private); !made) {
            plan_.problems.push_back({subject, "cannot extract: " + made.failure()});
            return;
        }
        if (auto extracted = extract_zip_archive(join_path(parent.root, archive), directory);
            !extracted) {
            platform::remove_tree(directory, platform::OnFailure::Continue);
            plan_.problems.push_back(
                {subject, "cannot extract the ZIP archive: " + extracted.failure()});
            return;
        }
        claimed_.insert(folder);
        plan_.directories.push_back(folder);
        layers_.push_back(
            std::make_unique<Layer>(Layer{directory, folder, parent.depth + 1, {}, {}}));
    }

    // Files are created one at a time per folder, so workers handed the files of one folder
    // after another would queue at it: hand out the first file of every folder, then the
    // second, and so on.
    void spread_copies_over_folders() {
        std::unordered_map<std::string, std::size_t> files_seen;
        std::vector<std::pair<std::size_t, CopyTask>> ranked;
        ranked.reserve(plan_.copies.size());
        for (CopyTask& copy : plan_.copies) {
            const std::size_t rank = files_seen[std::string(parent_part(copy.target))]++;
            ranked.emplace_back(rank, std::move(copy));
        }
        std::ranges::stable_sort(ranked, {}, &std::pair<std::size_t, CopyTask>::first);
        plan_.copies.clear();
        for (auto& [rank, copy] : ranked) {
            plan_.copies.push_back(std::move(copy));
        }
    }

    // The catalogue of every layer, sorted by file name as one list.
    Result<> plan_documents() {
        std::vector<std::string> paths;
        std::unordered_map<std::string, const Layer*> layer_of;
        for (const auto& layer : layers_) {
            std::vector<std::string> found;
            if (auto walked = collect_xml_files(layer->root, found); !walked) {
                return walked;
            }
            for (std::string& path : found) {
                layer_of.emplace(path, layer.get());
                paths.push_back(std::move(path));
            }
        }
        sort_by_file_name(paths);
        plan_.catalogued = paths.size();
        for (std::string& path : paths) {
            const Layer& layer = *layer_of.at(path);
            plan_document(layer, std::move(path));
        }
        return {};
    }

    void plan_document(const Layer& layer, std::string path) {
        // The catalogue joins with the native separator, the tree listing with "/".
        const std::string relative = with_slashes(relative_below(layer.root, path).value_or(path));
        const std::string exported = join_path(layer.prefix, relative);
        const auto listed = layer.entries.find(relative);
        if (listed == layer.entries.end() || listed->second->kind != EntryKind::File) {
            const std::string why =
                listed == layer.entries.end() ? "not found by the copy" : listed->second->reason;
            plan_.problems.push_back({exported, why + "; not exported"});
            return;
        }
        DocumentTask document{std::move(path), layer.root, exported,
                              without_suffix(exported) + ".html", std::nullopt};
        if (!claim(document.page, "its page", "the page of " + exported)) {
            return;
        }
        if (with_pdf_ &&
            claim(without_suffix(exported) + ".pdf", "its PDF", "the PDF of " + exported)) {
            document.pdf = without_suffix(exported) + ".pdf";
        }
        plan_.documents.push_back(std::move(document));
    }

    std::string workspace_;
    bool with_pdf_;
    ExportPlan plan_;
    std::unordered_set<std::string> claimed_;
    std::unordered_map<std::string, std::size_t> copy_at_;  // planned copies by their target
    // Copies moved aside: their first target and the export's file that took it.
    std::unordered_map<std::size_t, std::pair<std::string, std::string>> renamed_;
    std::vector<std::unique_ptr<Layer>> layers_;
};

}  // namespace

Result<ExportPlan> plan_export(const std::string& root, const std::string& workspace, bool with_pdf,
                               std::optional<platform::FileIdentity> excluded) {
    return Planner(workspace, with_pdf).run(root, excluded);
}
