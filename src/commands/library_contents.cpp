// Commands of what lies inside a library: folder listings, entry deletion,
// file download, the system library and its uploads, the version-history
// limit. Local files are only those the administrator chose in a native
// dialog of this run (core/path_grants.h), checked before any request.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/admin_library_contents.h"
#include "api/text.h"
#include "commands/registry.h"
#include "core/command_error.h"
#include "core/path_grants.h"

namespace palvoria {

namespace {

// The same rule as the library commands use: the id is trimmed, and a blank one is reported as
// EmptyUsername.
Result<std::string> library_id_arg(std::string_view text) {
    std::string_view id = trim_unicode(text);
    if (id.empty()) return AppError::EmptyUsername();
    return std::string(id);
}

}  // namespace

CommandOutcome cmd_list_library_contents(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    // parentDir is passed to the listing as given; it is not trimmed or checked here.
    const std::string parent_dir = args.string("parentDir");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    return with_client(state, [&](const ApiClient& client) -> Result<JsonText> {
        PALVORIA_TRY(LibraryContents contents, get_dirents(client, repo_id, parent_dir));
        return library_contents_text(contents);
    });
}

CommandOutcome cmd_delete_dirent(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    const std::string path = args.string("path");
    const std::string parent_dir = args.string("parentDir");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    // parentDir is checked locally, before the session is looked at.
    PALVORIA_CHECK(check_parent_dir(parent_dir));
    // The client is taken once and used for all four requests below.
    PALVORIA_TRY(const ApiClient client, client_from_state(state));
    // Both requests are checked before the first one deletes anything.
    PALVORIA_TRY(const std::string target, dirent_path(repo_id, path, false));
    // The deletion target is checked first, then the listing path that will follow it.
    PALVORIA_CHECK(api_check_path(client, target));
    PALVORIA_CHECK(api_check_path(client, dirents_path(repo_id, parent_dir)));
    PALVORIA_CHECK(delete_dirent(client, repo_id, path));
    // After the delete, the parent folder is listed again, so the reply reflects the change.
    auto contents = get_dirents(client, repo_id, parent_dir);
    if (!contents.ok()) {
        // The entry is gone: the caller learns it together with the listing's
        // failure, as the error's `entryDeleted` member.
        Json error = command_error_to_json(to_command_error(contents.error()));
        error["entryDeleted"] = true;
        // A rejection carrying JSON keeps the entryDeleted member, which an AppError could not
        // hold.
        return CommandRejection{std::move(error)};
    }
    return library_contents_text(contents.value());
}

CommandOutcome cmd_download_dirent_to(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    const std::string path = args.string("path");
    const std::string target = args.string("targetPath");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    // The write grant is checked before the target checks and before the session, and a refusal is
    // reported as LocalFileUnwritable.
    if (!path_grants().granted(target, GrantUse::Write)) return AppError::LocalFileUnwritable(kPathNotGranted);
    PALVORIA_CHECK(check_download_target(target));
    return with_client(state, [&](const ApiClient& client) -> Result<void> {
        PALVORIA_TRY(std::string link, get_download_link(client, repo_id, path));
        // The link the server returns must be https before any bytes are fetched.
        PALVORIA_CHECK(require_https_link(link));
        return api_download_to_file(client, link, target);
    });
}

CommandOutcome cmd_system_library(AppState& state, const Args& /*args*/) {
    return with_client(state, [](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(SystemLibraryInfo info, get_system_library(client));
        return system_library_to_json(info);
    });
}

CommandOutcome cmd_upload_to_system_library(AppState& state, const Args& args) {
    const std::string local_path = args.string("localPath");
    const std::string parent_dir = args.string("parentDir");
    // The read grant is checked before the session is touched.
    if (!path_grants().granted(local_path, GrantUse::Read)) return AppError::LocalFileUnreadable(kPathNotGranted);
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        // The local file is opened before the upload link is requested, so a file that cannot be
        // opened fails without any server request.
        PALVORIA_TRY(const LocalUpload file, open_local_upload(local_path));
        PALVORIA_TRY(std::string link, get_system_library_upload_link(client, parent_dir));
        // parent_dir goes both to the link request and to the upload itself.
        PALVORIA_TRY(UploadedFileInfo uploaded, upload_file_to_link(client, link, file, parent_dir));
        return uploaded_file_to_json(uploaded);
    });
}

CommandOutcome cmd_library_history_limit(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(std::int64_t keep_days, get_history_limit(client, repo_id));
        return Json(keep_days);
    });
}

CommandOutcome cmd_set_library_history_limit(AppState& state, const Args& args) {
    const std::string repo_arg = args.string("repoId");
    // keepDays is passed on unchanged; there is no range check in this command.
    const std::int64_t keep_days = args.i64("keepDays");
    PALVORIA_TRY(const std::string repo_id, library_id_arg(repo_arg));
    return with_client(state, [&](const ApiClient& client) -> Result<Json> {
        PALVORIA_TRY(std::int64_t kept, put_history_limit(client, repo_id, keep_days));
        // The answer is the limit the server reports back, not the one that was requested.
        return Json(kept);
    });
}

}  // namespace palvoria
