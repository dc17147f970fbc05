// Shared helpers for the tests: a sandbox folder per test and waiting on a condition.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace bkf::test {

namespace fs = std::filesystem;

// Sets (or, with no value, removes) an environment variable of this program and of the children it
// starts from now on.
inline void set_env(const std::string& name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    // "NAME=" removes the variable; the system's copy of the environment (what a child gets)
    // changes with the C runtime's.
    const std::string setting = name + "=" + value.value_or("");
    ::_putenv(setting.c_str());
#else
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

// Sets an environment variable for the life of the object and restores the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) { set_env(name_, value); }
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh folder under the system's temp folder, removed with everything in it afterwards.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        std::ostringstream name;
        name << "bkf-test-" << std::hex << rd() << rd();
        path_ = fs::temp_directory_path() / name.str();
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        // Make everything writable again so a test that removed permissions cleans up too.
        for (auto it =
                 fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink()) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

// A test fixture with a sandbox that also serves as LOCALAPPDATA, so the program's per-user
// folders land inside it.
class SandboxTest : public ::testing::Test {
protected:
    TempDir sandbox;
    ScopedEnv local_app_data{"LOCALAPPDATA", (sandbox.path() / "localappdata").string()};
};

inline void write_file(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Polls a condition until it holds or the time limit passes; returns whether it held.
inline bool wait_for(const std::function<bool()>& condition,
                     std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace bkf::test
