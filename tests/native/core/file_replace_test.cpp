// Replacing a file by a finished temporary file, on real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_replace.h"
#include "core/uuid.h"

namespace palvoria {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under the system temp path, named with a random UUID so that
// runs do not collide, and removes it afterwards while ignoring errors.
class Replace : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("palvoria-replace-" + Uuid::random_v4().to_string());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // A new temporary file holding `content`, as the writers create theirs.
    int temp_with(const fs::path& temp, const std::string& content) {
        // With O_EXCL and O_NOFOLLOW the open fails if anything already exists at the temp path,
        // including a symbolic link. The descriptor is returned still open and is passed to
        // replace_with_temp.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        return fd;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir_;
};

// The target is made 0600 while the temp file is created with 0644, so reading 0600 afterwards
// shows the target's own bits were kept; names then shows the temp name is gone.
TEST_F(Replace, TheTargetTakesTheNewContentAndKeepsItsOwnPermissionBits) {
    const fs::path target = dir_ / "t.txt";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const fs::path temp = dir_ / ".t.txt.x.partial";
    EXPECT_EQ(replace_with_temp(temp_with(temp, "new"), temp, target), 0);
    EXPECT_EQ(read(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"t.txt"});
}

// fd still refers to the first temp file while its name now points to something else, so
// replace_with_temp must return ESTALE and leave the target, the planted file and the listing as
// they were.
TEST_F(Replace, ANameSwappedAfterCreationIsNeverRenamedOverTheTarget) {
    const fs::path target = dir_ / "t.txt";
    std::ofstream(target) << "old";
    const fs::path elsewhere = dir_ / "elsewhere";
    std::ofstream(elsewhere) << "planted";
    struct Swap {
        const char* label;
        bool symlink;
    };
    for (const Swap swap : {Swap{"another file", false}, Swap{"a symbolic link", true}}) {
        const fs::path temp = dir_ / ".t.txt.y.partial";
        const int fd = temp_with(temp, "new");
        // Removing the name first lets another file or a link take it while fd still refers to the
        // unlinked original.
        fs::remove(temp);
        if (swap.symlink) {
            fs::create_symlink(elsewhere, temp);
        } else {
            std::ofstream(temp) << "swapped";
        }
        EXPECT_EQ(replace_with_temp(fd, temp, target), ESTALE) << swap.label;
        EXPECT_EQ(read(target), "old") << swap.label;
        EXPECT_EQ(read(elsewhere), "planted") << swap.label;
        EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "t.txt"})) << swap.label;
    }
}

// Renaming a file over a non-empty directory fails, and the errno differs between platforms, so
// three values are accepted; in every case the temporary file must be removed.
TEST_F(Replace, AFailedRenameLeavesNoTemporaryFile) {
    fs::create_directories(dir_ / "folder" / "inner");
    const fs::path temp = dir_ / ".folder.z.partial";
    const int err = replace_with_temp(temp_with(temp, "new"), temp, dir_ / "folder");
    EXPECT_TRUE(err == EISDIR || err == ENOTEMPTY || err == EEXIST) << err;
    EXPECT_EQ(names(), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace palvoria
