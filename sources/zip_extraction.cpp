#include "sources/zip_extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "platform/files.h"
#include "sources/extraction_target.h"
#include "sources/member_path.h"
#include "sources/zip_reader.h"

namespace {

constexpr std::size_t copy_buffer_size = 1 << 20;

// libzip reads the data; our own reading supplies the flags and the names exactly as
// stored (libzip puts an Info-ZIP Unicode path in place of the stored name, and spaces in
// place of NUL bytes). Both must describe the same entries.
bool agrees_with_libzip(zip_t* archive, const CentralDirectory& directory) {
    const std::vector<CentralEntry>& entries = directory.entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != entries.size()) {
        return false;
    }
    constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CentralEntry& entry = entries[i];
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 ||
            (stat.valid & needed) != needed || stat.size != entry.size ||
            stat.comp_size != entry.compressed_size) {
            return false;
        }
        // Encryption that covers the CRC-32 leaves libzip without one.
        if ((stat.valid & ZIP_STAT_CRC) != 0 && stat.crc != entry.crc) {
            return false;
        }
        std::string stored = entry.raw_name;
        std::replace(stored.begin(), stored.end(), '\0', ' ');
        if (!entry.has_unicode_path_field && stored != stat.name) {
            return false;
        }
    }
    return true;
}

std::string ordinal(zip_uint64_t index) {
    return std::to_string(index + 1) + "番目のメンバー";
}

// The member's name for a message, or its place when the name cannot be shown.
std::string member_label(std::size_t index, const CentralEntry& entry) {
    const auto name = decode_member_name(entry.raw_name, entry.flags, entry.unicode_path);
    return name && name->find('\0') == std::string::npos ? "「" + *name + "」" : ordinal(index);
}

// The share of the free space that one extraction may take, so that an archive of
// members that inflate far beyond their size cannot fill the temporary directory.
constexpr std::uint64_t free_space_share_divisor = 2;

// What the members take on disk at most: each file's size in whole blocks, plus a block
// for its directory entry. Extraction never writes more than a member's recorded size.
std::uint64_t space_needed(const CentralDirectory& directory, std::uint64_t block_size) {
    std::uint64_t needed = 0;
    for (const CentralEntry& entry : directory.entries) {
        const std::uint64_t blocks = entry.size / block_size + (entry.size % block_size != 0) + 1;
        const std::uint64_t bytes =
            blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size;
        needed = bytes > UINT64_MAX - needed ? UINT64_MAX : needed + bytes;
    }
    return needed;
}

std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes / 1000000 + (bytes % 1000000 != 0)) + " MB";
}

Result<> check_free_space(const CentralDirectory& directory, const std::string& target,
                          SpaceAllowance* allowance) {
    std::optional<platform::FreeSpace> space = allowance ? allowance->at_start : std::nullopt;
    if (!space) {
        auto measured = platform::free_space(target);
        if (!measured) {
            return {};
        }
        space = *measured;
    }
    const std::uint64_t before = allowance ? allowance->taken : 0;
    const std::uint64_t own = space_needed(directory, space->block_size);
    const std::uint64_t needed = own > UINT64_MAX - before ? UINT64_MAX : before + own;
    if (needed <= space->available / free_space_share_divisor) {
        if (allowance) {
            allowance->at_start = space;
            allowance->taken = needed;
        }
        return {};
    }
    return Failure{"展開すると約 " + megabytes(needed) + " になり、展開先の空き容量 " +
                   megabytes(space->available) + " の半分を超えるため展開しません"};
}

// Encrypted members need the password, and a wrong one shows at the first of them.
Result<> check_password(zip_t* archive, const CentralDirectory& directory,
                        const std::vector<std::optional<PlannedMember>>& planned,
                        const std::string& password) {
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const auto coding = member_coding(archive, i, directory.entries[i]);
        // A method that cannot be decrypted is told as the member's own failure.
        if (!planned[i] || !coding || coding->encryption == ZIP_EM_NONE ||
            zip_encryption_method_supported(coding->encryption, 0) == 0) {
            continue;
        }
        if (password.empty()) {
            return Failure{std::string(zip_password_request_text)};
        }
        if (is_wrong_password(archive, i, password.c_str())) {
            return Failure{std::string(zip_password_wrong_text)};
        }
        return {};
    }
    return {};
}

// Extracts member `index`, whose decoded name is `name`, to where the plan puts it.
Result<> extract_member(zip_t* archive, zip_uint64_t index, const CentralEntry& entry,
                        const std::optional<std::string>& name,
                        const std::optional<PlannedMember>& planned, const std::string& password,
                        ExtractionTarget& target, std::vector<char>& buffer) {
    if (!name) {
        return Failure{ordinal(index) +
                       "の名前は、UTF-8と記されていますがUTF-8として正しくありません"};
    }
    if (name->find('\0') != std::string::npos) {
        return Failure{ordinal(index) + "の名前に、ファイル名に使えないNUL文字が含まれています"};
    }
    if (!planned) {
        return {};  // neither read nor written
    }
    const auto failed = [&name](const std::string& reason) {
        return Failure{"「" + *name + "」: " + reason};
    };
    const auto coding = member_coding(archive, index, entry);
    if (!coding) {
        return failed("暗号化の方式を読み取れません");
    }
    if (coding->encryption != ZIP_EM_NONE &&
        zip_encryption_method_supported(coding->encryption, 0) == 0) {
        return failed("この暗号化の方式（" + std::to_string(coding->encryption) +
                      "）には対応していません");
    }
    if (!is_supported_method(coding->method)) {
        return failed("圧縮方式 " + compression_method_name(coding->method) + "（" +
                      std::to_string(coding->method) + "）には対応していません");
    }
    const MemberPath& path = planned->path;
    UniqueFd file;
    auto done = path.is_directory ? target.make_directory(path.components)
                                  : target.create_file(path.components, file);
    if (done) {
        done = copy_member_data(archive, index, entry, coding->method,
                                coding->encryption == ZIP_EM_NONE ? nullptr : password.c_str(),
                                file.get(), buffer);
    }
    if (done && file && !platform::close_descriptor(file.release())) {
        done = Failure{std::string("書き込めません: ") + std::strerror(errno)};
    }
    if (!done) {
        return failed(done.failure());
    }
    return {};
}

// The report of the members written otherwise than named, and of the archives among them. A
// path written twice holds the later member, and is reported once, with that one's name.
ExtractionReport report_of(const std::vector<std::optional<std::string>>& names,
                           const std::vector<std::optional<PlannedMember>>& planned) {
    ExtractionReport report;
    std::map<std::string, std::size_t> renamed;  // places in report.renamed by written path
    std::set<std::string> archives;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        if (!planned[i] || planned[i]->path.components.empty()) {
            continue;
        }
        std::string written;
        for (const std::string& component : planned[i]->path.components) {
            written += (written.empty() ? "" : "/") + component;
        }
        if (planned[i]->renamed) {
            const auto [place, first] = renamed.try_emplace(written, report.renamed.size());
            if (first) {
                report.renamed.push_back({written, *names[i], {}});
            } else {
                report.renamed[place->second].archived = *names[i];
            }
        }
        if (!planned[i]->path.is_directory &&
            has_suffix(planned[i]->path.components.back(), ".zip") &&
            archives.insert(written).second) {
            report.archives.push_back(std::move(written));
        }
    }
    return report;
}

}  // namespace

Result<ExtractionReport> extract_zip_archive(const std::string& zip_path,
                                             const std::string& directory, PathRules rules,
                                             const ExtractionProgress& progress,
                                             const std::string& password,
                                             SpaceAllowance* allowance) {
    const auto file = platform::OpenFile::open_for_reading(zip_path);
    if (!file) {
        return Failure{"ZIPファイルを開けません: " + file.failure()};
    }
    const auto status = file->status();
    if (!status || status->type != platform::FileType::RegularFile) {
        return Failure{"ZIPファイルではありません（通常のファイルではありません）"};
    }
    const auto opened = open_zip_archive(*file);
    if (!opened) {
        return opened.reason();
    }
    const ZipArchive& archive = *opened;
    const auto central =
        find_central_directory(*file, status->size, [&archive](const CentralDirectory& candidate) {
            return agrees_with_libzip(archive.get(), candidate);
        });
    if (!central) {
        return Failure{"ZIPファイルが壊れています（中央ディレクトリを読み取れません）"};
    }
    if (const auto fault = check_member_layout(*file, *central)) {
        return Failure{member_label(fault->index, central->entries[fault->index]) + ": " +
                       fault->reason};
    }
    if (auto space = check_free_space(*central, directory, allowance); !space) {
        return space.reason();
    }
    auto target = ExtractionTarget::open(directory);
    if (!target) {
        return target.reason();
    }
    std::vector<std::optional<std::string>> names;
    names.reserve(central->entries.size());
    for (const CentralEntry& entry : central->entries) {
        names.push_back(decode_member_name(entry.raw_name, entry.flags, entry.unicode_path));
    }
    const std::vector<std::optional<PlannedMember>> planned = plan_member_paths(names, rules);
    if (auto known = check_password(archive.get(), *central, planned, password); !known) {
        return known.reason();
    }
    std::vector<char> buffer(copy_buffer_size);
    const auto go_on = [&](std::size_t done) {
        return !progress || progress(done, central->entries.size());
    };
    for (std::size_t i = 0; i < central->entries.size(); ++i) {
        if (!go_on(i)) {
            return Failure{std::string(extraction_stopped_text)};
        }
        if (auto extracted = extract_member(archive.get(), i, central->entries[i], names[i],
                                            planned[i], password, *target, buffer);
            !extracted) {
            return extracted.reason();
        }
    }
    if (!go_on(central->entries.size())) {
        return Failure{std::string(extraction_stopped_text)};
    }
    return report_of(names, planned);
}
