#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/folders/userdirs.h"
#include "platform/registry/regformat.h"

namespace fs = std::filesystem;

namespace lexaro::reg {

fs::path MachineHivePath() {
    if (const char* dir = std::getenv("LEXARO_REGISTRY_DIR"); dir && *dir)
        return fs::path(dir) / "machine.reg";
    return "/var/lib/lexaro/registry/machine.reg";
}

fs::path UserHivePath() {
    if (const char* dir = std::getenv("LEXARO_REGISTRY_DIR"); dir && *dir)
        return fs::path(dir) / "user.reg";
    return ConfigHome() / "lexaro" / "user.reg";
}

namespace {

// ---------------------------------------------------------------------------
// Hive files: cache, lock, atomic replace

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

FileId IdOf(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Reads straight into the string, sized once from `size` (the file's size
// when opened); a file that grows meanwhile is still read whole.
bool ReadAll(int fd, std::string& out, off_t size) {
    out.resize(static_cast<std::size_t>(std::max<off_t>(size, 0)) + 1);
    std::size_t used = 0;
    while (true) {
        if (used == out.size())
            out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n == 0) {
            out.resize(used);
            return true;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        used += static_cast<std::size_t>(n);
    }
}

struct Hive {
    FileId id;
    std::optional<std::uint64_t> change;  // the counter of the text the tree came from
    std::uint64_t highestChange = 0;      // the highest counter seen in this file
    std::string text;                     // the text the tree came from, or was written as
    std::unique_ptr<HiveKey> root;
};

std::mutex g_mutex;  // guards g_cache and serialises this process's writers
std::map<std::string, Hive> g_cache;

void Adopt(Hive& h, const FileId& id, std::string text, const fs::path& file) {
    auto root =
        format::ParseHive(text, file);  // throws for a damaged hive: the cache stays as it was
    h.root = std::move(root);
    h.id = id;
    h.change = format::ReadChange(text);
    if (h.change)
        h.highestChange = std::max(h.highestChange, *h.change);
    h.text = std::move(text);
}

void AdoptMissing(Hive& h) {
    if (h.root && !h.id.exists && h.root->children.empty())
        return;
    h.root = std::make_unique<HiveKey>();
    h.id = FileId{};
    h.change.reset();
    h.text.clear();
}

[[noreturn]] void CannotRead(const fs::path& file) {
    throw RegistryError(kErrorAccessDenied, "Cannot read registry hive " + file.string());
}

// For a read: the cached tree while the file keeps its counter and identity
// (size, time stamps, inode: a rewrite within one clock tick onto a reused
// inode shows only in the counter), else the file parsed again. Counter and text come from the same
// open file, so a writer's rename between the two cannot mix them up.
Hive& LoadForReading(const fs::path& file) {
    Hive& h = g_cache[file.string()];
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            CannotRead(file);
        AdoptMissing(h);
        return h;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        CannotRead(file);
    const FileId id = IdOf(st);
    if (h.root && h.id == id) {
        // A file without a counter was written by hand: its identity alone tells.
        char head[64];
        const ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
        if (n >= 0 &&
            format::ReadChange(std::string_view(head, static_cast<std::size_t>(n))) == h.change)
            return h;
    }
    std::string text;
    if (!ReadAll(fd.get(), text, st.st_size))
        CannotRead(file);
    Adopt(h, id, std::move(text), file);
    return h;
}

// For a write, under the hive's lock: the file is always read, and parsed
// again unless it holds exactly the text the cached tree came from. That
// catches any change, even an edit in place that keeps size and time stamp.
Hive& LoadForWriting(const fs::path& file, const fs::path& target) {
    Hive& h = g_cache[file.string()];
    Fd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT)
            CannotRead(file);
        AdoptMissing(h);
        return h;
    }
    struct stat st {};
    std::string text;
    if (::fstat(fd.get(), &st) != 0 || !ReadAll(fd.get(), text, st.st_size))
        CannotRead(file);
    if (h.root && h.id.exists && h.text == text) {
        h.id = IdOf(st);
        return h;
    }
    Adopt(h, IdOf(st), std::move(text), file);
    return h;
}

bool WritableLocation(const fs::path& file) {
    if (::access(file.c_str(), F_OK) == 0)
        return ::access(file.c_str(), W_OK) == 0;
    // Missing file: the nearest existing folder must let us create it.
    fs::path dir = file.parent_path();
    while (!dir.empty() && ::access(dir.c_str(), F_OK) != 0) {
        if (dir == dir.parent_path())
            break;
        dir = dir.parent_path();
    }
    return ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
}

// The file a write replaces: the hive itself, or where its symbolic links
// lead, so that a link is written through and never replaced by a file. A
// link owned by another user is not followed (as the kernel's own rule for
// shared folders): it could lead the write onto any file of ours.
fs::path WriteTarget(const fs::path& hive, const std::string& failMessage) {
    fs::path p = hive;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            throw RegistryError(kErrorAccessDenied,
                                failMessage + ": access refused (the registry hive " + p.string() +
                                    " is a symbolic link owned by another user; it is not "
                                    "followed)");
        std::error_code ec;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            break;
        p = to.is_absolute() ? to : (p.parent_path() / to).lexically_normal();
    }
    throw RegistryError(kErrorAccessDenied, failMessage + ": access refused (the registry hive " +
                                                hive.string() + " is a loop of symbolic links)");
}

std::string RandomSuffix() {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// How long a writer waits for another one before it gives up.
constexpr std::chrono::seconds kLockWait{5};

// Who may open a hive's lock: those who may write the hive (read and write
// for each class with write access to it), and its owner. Anyone who can
// open a file can flock it, so a lock readable by everybody would let any
// reader hold every writer up.
mode_t LockMode(const struct stat* hive) {
    mode_t mode = S_IRUSR | S_IWUSR;
    if (hive && (hive->st_mode & S_IWGRP))
        mode |= S_IRGRP | S_IWGRP;
    if (hive && (hive->st_mode & S_IWOTH))
        mode |= S_IROTH | S_IWOTH;
    return mode;
}

// A lock only the hive's writers can open: no more access than LockMode
// allows, an owner that is a writer, and a group that is the hive's.
bool LockIsPrivate(const struct stat& lock, const struct stat* hive) {
    if ((lock.st_mode & 0777 & ~LockMode(hive)) != 0)
        return false;
    if (lock.st_uid != ::geteuid() && lock.st_uid != 0 && (!hive || lock.st_uid != hive->st_uid))
        return false;
    return !(lock.st_mode & 070) || (hive && lock.st_gid == hive->st_gid);
}

// A new lock file gets the hive's owner and group (when we may give them),
// so that a lock made by root does not shut the hive's own writers out.
void GiveLockMode(int fd, const struct stat* hive) {
    if (hive && ::geteuid() == 0)
        (void)::fchown(fd, hive->st_uid, hive->st_gid);
    (void)::fchmod(fd, LockMode(hive));  // whatever the umask made of it
}

enum class LockResult { Held, Busy, Failed };

LockResult LockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    // Tried often: a writer holds the lock for milliseconds, and a waiter
    // must find the moment it is free.
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return LockResult::Held;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return LockResult::Failed;
        if (std::chrono::steady_clock::now() >= deadline)
            return LockResult::Busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The exclusive lock of one hive across processes: flock on "HIVE.write-lock",
// a file only the hive's writers can open. A writer that cannot have it
// within kLockWait fails with an error naming the hive rather than wait for
// ever.
class FileLock {
public:
    FileLock(const fs::path& hive, const std::string& failMessage) {
        std::error_code ec;
        fs::create_directories(hive.parent_path(), ec);
        fs::path lock = hive;
        lock += ".write-lock";
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        for (;;) {
            struct stat hiveStat {};
            const struct stat* hiveInfo =
                ::stat(hive.c_str(), &hiveStat) == 0 ? &hiveStat : nullptr;
            // Never through a link: a planted one would have us create or
            // open another file.
            m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_fd >= 0)
                GiveLockMode(m_fd, hiveInfo);
            else if (errno == EEXIST)
                m_fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (m_fd < 0)
                return;
            struct stat st {};
            if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                release();
                return;
            }
            const LockResult result = LockBefore(m_fd, deadline);
            if (result == LockResult::Failed) {
                release();
                return;
            }
            if (result == LockResult::Busy) {
                release();
                throw RegistryError(kErrorSharingViolation,
                                    failMessage + ": the registry hive " + hive.string() +
                                        " is locked by another writer (waited " +
                                        std::to_string(kLockWait.count()) + " seconds)");
            }
            // The lock counts only while it is still the file of that name:
            // a writer may have put a new one in its place meanwhile.
            struct stat named {};
            if (::lstat(lock.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
                named.st_ino != st.st_ino) {
                release();
                continue;
            }
            if (!LockIsPrivate(st, hiveInfo))
                replace(lock, hiveInfo);
            return;
        }
    }
    ~FileLock() { release(); }  // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return m_fd >= 0; }

private:
    // Holding the lock, puts a private one in its place (already locked by
    // us), so that whoever could open the old one holds nothing that counts.
    // Should that fail, the old one stays: it is still held.
    void replace(const fs::path& lock, const struct stat* hive) {
        fs::path tmp = lock;
        tmp += ".tmp-" + RandomSuffix();
        const int fd =
            ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::unlink(tmp.c_str());
            ::close(fd);
            return;
        }
        GiveLockMode(fd, hive);
        if (::rename(tmp.c_str(), lock.c_str()) != 0) {
            ::unlink(tmp.c_str());
            ::close(fd);
            return;
        }
        release();
        m_fd = fd;
    }
    void release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// Writes `content` to a new file beside `target`, created exclusively under
// a random name (never through a link planted under a guessed name), flushed
// to disk. Returns its path, or "" when it could not be written.
fs::path WriteTemporary(const fs::path& target, const std::string& content) {
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    fs::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target;
        tmp += ".tmp-" + RandomSuffix();
        // A new hive gets what the umask allows; a replaced one keeps its mode.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return {};
    }
    if (fd < 0)
        return {};
    if (existed)
        ::fchmod(fd, st.st_mode & 07777);
    const char* p = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

bool Commit(const fs::path& tmp, const fs::path& target) {
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Makes the renames in a folder last through a power cut.
void SyncFolder(const fs::path& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

fs::path HiveFile(Root r) {
    return r == Root::CurrentUser ? UserHivePath() : MachineHivePath();
}

std::vector<std::string> RootPrefix(Root r) {
    if (r == Root::ClassesRoot)
        return {"SOFTWARE", "Classes"};
    return {};
}

HiveKey* FindPath(HiveKey* root, const std::vector<std::string>& parts) {
    HiveKey* n = root;
    for (const auto& p : parts) {
        n = n->child(p);
        if (!n)
            return nullptr;
    }
    return n;
}

// Read-only look at a hive: runs fn on the current tree under the process lock.
template <class Fn>
auto WithHive(Root r, Fn&& fn) {
    std::lock_guard lock(g_mutex);
    Hive& h = LoadForReading(HiveFile(r));
    return fn(*h.root);
}

// Changes hives: for each, an exclusive lock across processes, the tree as
// the file holds it, then the change; then every new file is written before
// any replaces its hive. fn gets the trees in the order of `files` and
// returns false to make no change (nothing written).
bool MutateHives(const std::vector<fs::path>& files,
                 const std::function<bool(const std::vector<HiveKey*>&)>& fn,
                 const std::string& failMessage) {
    struct Slot {
        fs::path file;
        fs::path target;
        std::unique_ptr<FileLock> lock;
        Hive* hive = nullptr;
        fs::path tmp;
        std::uint64_t change = 0;
    };
    std::lock_guard lock(g_mutex);
    std::vector<Slot> slots;
    for (const auto& f : files) {
        Slot s;
        s.file = f;
        s.target = WriteTarget(f, failMessage);
        slots.push_back(std::move(s));
    }
    auto refused = [&] {
        return RegistryError(kErrorAccessDenied, failMessage + ": access refused");
    };
    // One lock order for every process: no two writers wait on each other.
    std::vector<Slot*> order;
    for (auto& s : slots) order.push_back(&s);
    std::sort(order.begin(), order.end(),
              [](const Slot* a, const Slot* b) { return a->target < b->target; });
    for (Slot* s : order) {
        if (!WritableLocation(s->target))
            throw refused();
        s->lock = std::make_unique<FileLock>(s->target, failMessage);
        if (!s->lock->ok())
            throw refused();
        // May throw for a damaged hive: nothing is written then.
        s->hive = &LoadForWriting(s->file, s->target);
    }
    auto dropAll = [&] {
        for (auto& s : slots) {
            if (!s.tmp.empty())
                ::unlink(s.tmp.c_str());
            s.tmp.clear();
            if (s.hive) {
                // The change was made on the cached tree itself; the next
                // access reads the file as it really is.
                s.hive->root.reset();
                s.hive->id = FileId{};
                s.hive->text.clear();
            }
        }
    };
    try {
        std::vector<HiveKey*> roots;
        for (auto& s : slots) roots.push_back(s.hive->root.get());
        if (!fn(roots))
            return false;
        std::vector<std::string> texts;
        for (auto& s : slots) {
            s.change = std::max(s.hive->highestChange, s.hive->change.value_or(0)) + 1;
            std::string text = format::SerializeHive(*s.hive->root, s.change, s.hive->text.size());
            s.tmp = WriteTemporary(s.target, text);
            if (s.tmp.empty())
                throw refused();
            texts.push_back(std::move(text));
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Slot& s = slots[i];
            const fs::path tmp = std::exchange(s.tmp, fs::path());
            if (!Commit(tmp, s.target))
                throw refused();
            struct stat st {};
            if (::stat(s.target.c_str(), &st) == 0)
                s.hive->id = IdOf(st);
            else
                s.hive->id = FileId{};
            s.hive->change = s.change;
            s.hive->highestChange = s.change;
            s.hive->text = std::move(texts[i]);
        }
        // Only after every rename, so that two hives change as close together as can be.
        for (const auto& s : slots) SyncFolder(s.target.parent_path());
    } catch (...) {
        dropAll();
        throw;
    }
    return true;
}

template <class Fn>
bool MutateHive(Root r, Fn&& fn, const std::string& failMessage) {
    return MutateHives(
        {HiveFile(r)}, [&](const std::vector<HiveKey*>& roots) { return fn(*roots.front()); },
        failMessage);
}

// Names in messages are cut: a 16,000-character name helps nobody.
std::string ShownName(std::string_view name) {
    return name.size() <= 40 ? std::string(name) : std::string(name.substr(0, 40)) + "...";
}

}  // namespace

void ResetCache() {
    std::lock_guard lock(g_mutex);
    g_cache.clear();
}

void WriteKeys(const std::vector<KeyValues>& keys) {
    // Everything is checked before any hive is touched.
    for (const auto& k : keys) {
        if (std::string problem = KeyPathProblem(k.key.root, k.key.path); !problem.empty())
            throw RegistryError(kErrorInvalidParameter,
                                "Cannot write " + ShownName(FullKeyName(k.key)) + ": " + problem);
        if (!k.values.empty() && k.key.root != Root::ClassesRoot &&
            SplitKeyPath(k.key.path).empty())
            throw RegistryError(kErrorInvalidParameter,
                                "Cannot write values directly under " + RootName(k.key.root));
        for (const auto& [name, value] : k.values)
            if (std::string problem = ValueNameProblem(name); !problem.empty())
                throw RegistryError(
                    kErrorInvalidParameter,
                    "Cannot write in " + ShownName(FullKeyName(k.key)) + ": " + problem);
    }
    if (keys.empty())
        return;
    std::vector<fs::path> files;
    std::vector<std::size_t> slotOf;  // per key, its hive's place in `files`
    for (const auto& k : keys) {
        const fs::path f = HiveFile(k.key.root);
        auto it = std::find(files.begin(), files.end(), f);
        if (it == files.end()) {
            files.push_back(f);
            it = std::prev(files.end());
        }
        slotOf.push_back(static_cast<std::size_t>(it - files.begin()));
    }
    MutateHives(
        files,
        [&](const std::vector<HiveKey*>& roots) {
            // A file that changes nothing is not written at all.
            bool changed = false;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                HiveKey* n = roots[slotOf[i]];
                for (const auto& p : RootPrefix(keys[i].key.root)) n = n->addChild(p, &changed);
                for (const auto& p : SplitKeyPath(keys[i].key.path)) n = n->addChild(p, &changed);
                for (const auto& [name, value] : keys[i].values)
                    changed = n->setValue(name, value) || changed;
            }
            return changed;
        },
        "Failed to write the keys");
}

// ---------------------------------------------------------------------------
// Registry object

Registry::Registry(Access access) : m_access(access) {}
Registry::~Registry() = default;

std::string Registry::currentPath() const {
    std::string out;
    for (const auto& p : m_path) {
        if (!out.empty())
            out += '\\';
        out += p;
    }
    return out;
}

bool Registry::resolveOpen(std::string_view path, bool canCreate) {
    std::vector<std::string> parts = RootPrefix(m_root);
    // A path relative to an open key continues from it, as with the framework's object.
    if (m_open && !path.empty() && path.front() != '\\') {
        parts = RootPrefix(m_root);
        parts.insert(parts.end(), m_path.begin(), m_path.end());
    }
    auto rel = SplitKeyPath(path);
    parts.insert(parts.end(), rel.begin(), rel.end());
    const std::size_t prefix = RootPrefix(m_root).size();

    auto capture = [&](HiveKey& root) -> bool {
        HiveKey* n = FindPath(&root, parts);
        if (!n)
            return false;
        // Keep the case each key was created with.
        std::vector<std::string> canonical;
        HiveKey* cur = &root;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            cur = cur->child(parts[i]);
            if (i >= prefix)
                canonical.push_back(cur->name);
        }
        m_path = std::move(canonical);
        return true;
    };

    if (m_access == Access::All && !WritableLocation(HiveFile(m_root)))
        return false;
    if (WithHive(m_root, capture)) {
        m_open = true;
        return true;
    }
    if (!canCreate)
        return false;
    // A key the file or the platform cannot hold is not created (KeyPathProblem says why).
    if (!KeyPartsProblem(parts).empty())
        return false;
    try {
        MutateHive(
            m_root,
            [&](HiveKey& root) {
                HiveKey* n = &root;
                for (const auto& p : parts) n = n->addChild(p);
                return true;
            },
            "Failed to create key");
    } catch (const RegistryError& e) {
        if (e.code() == kErrorAccessDenied)
            return false;
        throw;
    }
    if (!WithHive(m_root, capture))
        return false;
    m_open = true;
    return true;
}

bool Registry::openKey(std::string_view path, bool canCreate) {
    if (m_access == Access::Read && canCreate) {
        // Creating needs write access; a read-only object only opens.
        canCreate = false;
    }
    if (!resolveOpen(path, canCreate))
        return false;
    return true;
}

bool Registry::openKeyReadOnly(std::string_view path) {
    Access saved = m_access;
    m_access = Access::Read;
    bool ok = resolveOpen(path, false);
    if (!ok)
        m_access = saved;
    return ok;
}

void Registry::closeKey() {
    m_open = false;
    m_path.clear();
}

namespace {
std::vector<std::string> FullPath(Root r, const std::vector<std::string>& rel) {
    auto parts = RootPrefix(r);
    parts.insert(parts.end(), rel.begin(), rel.end());
    return parts;
}
}  // namespace

bool Registry::keyExists(std::string_view path) {
    std::vector<std::string> parts = FullPath(
        m_root,
        m_open && !path.empty() && path.front() != '\\' ? m_path : std::vector<std::string>{});
    auto rel = SplitKeyPath(path);
    parts.insert(parts.end(), rel.begin(), rel.end());
    return WithHive(m_root, [&](HiveKey& root) { return FindPath(&root, parts) != nullptr; });
}

bool Registry::valueExists(std::string_view name) {
    if (!m_open)
        return false;
    auto parts = FullPath(m_root, m_path);
    return WithHive(m_root, [&](HiveKey& root) {
        HiveKey* n = FindPath(&root, parts);
        return n && n->value(name) != nullptr;
    });
}

std::optional<RegValue> Registry::readValue(std::string_view name) {
    if (!m_open)
        throw RegistryError(kErrorFileNotFound, "No registry key is open");
    auto parts = FullPath(m_root, m_path);
    return WithHive(m_root, [&](HiveKey& root) -> std::optional<RegValue> {
        HiveKey* n = FindPath(&root, parts);
        if (!n)
            throw RegistryError(kErrorFileNotFound,
                                "Registry key " + currentPath() + " no longer exists");
        RegValue* v = n->value(name);
        if (!v)
            return std::nullopt;
        return *v;
    });
}

namespace {
[[noreturn]] void invalidType(std::string_view name) {
    throw RegistryError(kErrorInvalidData, "Invalid data type for '" + std::string(name) + "'");
}
[[noreturn]] void missingValue(std::string_view name) {
    throw RegistryError(kErrorFileNotFound, "Value '" + std::string(name) + "' not found");
}
}  // namespace

std::int32_t Registry::readInteger(std::string_view name) {
    auto v = readValue(name);
    if (!v)
        missingValue(name);
    if (v->type != ValueType::Dword)
        invalidType(name);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->number));
}

std::string Registry::readString(std::string_view name) {
    auto v = readValue(name);
    if (!v)
        missingValue(name);
    if (v->type != ValueType::Sz && v->type != ValueType::ExpandSz)
        invalidType(name);
    return v->text;
}

std::vector<std::uint8_t> Registry::readBinary(std::string_view name) {
    auto v = readValue(name);
    if (!v)
        missingValue(name);
    if (v->type != ValueType::Binary)
        invalidType(name);
    return v->bytes;
}

std::vector<std::pair<std::string, RegValue>> Registry::readAllValues() {
    if (!m_open)
        throw RegistryError(kErrorFileNotFound, "No registry key is open");
    auto parts = FullPath(m_root, m_path);
    return WithHive(m_root, [&](HiveKey& root) {
        HiveKey* n = FindPath(&root, parts);
        if (!n)
            throw RegistryError(kErrorFileNotFound,
                                "Registry key " + currentPath() + " no longer exists");
        return n->values;
    });
}

void Registry::writeValue(std::string_view name, const RegValue& value) {
    const std::string fail = "Failed to set data for '" + ShownName(name) + "'";
    if (!m_open)
        throw RegistryError(kErrorFileNotFound, fail + ": no key is open");
    if (m_access == Access::Read)
        throw RegistryError(kErrorAccessDenied, fail + ": access refused");
    auto parts = FullPath(m_root, m_path);
    // The top of a hive holds keys only, as on Windows.
    if (parts.empty())
        throw RegistryError(kErrorAccessDenied, fail + ": access refused");
    if (std::string problem = ValueNameProblem(name); !problem.empty())
        throw RegistryError(kErrorInvalidParameter, fail + ": " + problem);
    MutateHive(
        m_root,
        [&](HiveKey& root) {
            HiveKey* n = FindPath(&root, parts);
            if (!n)
                throw RegistryError(kErrorFileNotFound, fail + ": the key no longer exists");
            // Writing what is there already leaves the file as it is.
            return n->setValue(std::string(name), value);
        },
        fail);
}

bool Registry::deleteValue(std::string_view name) {
    if (!m_open || m_access == Access::Read)
        return false;
    auto parts = FullPath(m_root, m_path);
    try {
        return MutateHive(
            m_root,
            [&](HiveKey& root) {
                HiveKey* n = FindPath(&root, parts);
                return n && n->eraseValue(name);
            },
            "Failed to delete value '" + std::string(name) + "'");
    } catch (const RegistryError& e) {
        if (e.code() == kErrorAccessDenied)
            return false;
        throw;
    }
}

namespace {
// The path with the case each key was created with.
std::string StoredPath(HiveKey& root, const std::vector<std::string>& parts) {
    std::string out;
    HiveKey* n = &root;
    for (const auto& p : parts) {
        n = n->child(p);
        if (!n)
            break;
        if (!out.empty())
            out += '\\';
        out += n->name;
    }
    return out;
}

// Removes the key at parts; with `tree`, removes its subkeys first, depth
// first and from the last index down, the order RegDeleteTree uses. Walks
// with a list of its own, not by recursion: a deep key must not exhaust the
// stack.
bool RemoveKey(HiveKey& root, const std::vector<std::string>& parts, bool tree,
               std::vector<std::string>* order) {
    if (parts.empty())
        return false;  // a root itself cannot be deleted
    std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
    HiveKey* parent = FindPath(&root, parentParts);
    if (!parent)
        return false;
    HiveKey* n = parent->child(parts.back());
    if (!n)
        return false;
    if (!n->children.empty() && !tree)
        return false;
    struct Frame {
        HiveKey* node;
        std::string path;
    };
    std::vector<Frame> stack{{n, StoredPath(root, parts)}};
    while (stack.size() > 1 || !stack.back().node->children.empty()) {
        Frame& f = stack.back();
        if (f.node->children.empty()) {
            if (order)
                order->push_back(f.path);
            stack.pop_back();
            HiveKey& above = *stack.back().node;
            above.children.pop_back();
            continue;
        }
        HiveKey* last = f.node->children.back().get();
        std::string childPath = f.path + "\\" + last->name;
        stack.push_back({last, std::move(childPath)});
    }
    if (order)
        order->push_back(stack.back().path);
    parent->removeChild(parts.back());
    return true;
}
}  // namespace

bool Registry::deleteKey(std::string_view path) {
    if (m_access == Access::Read)
        return false;
    auto parts = FullPath(m_root, m_open && !path.empty() && path.front() != '\\'
                                      ? m_path
                                      : std::vector<std::string>{});
    auto rel = SplitKeyPath(path);
    parts.insert(parts.end(), rel.begin(), rel.end());
    if (parts.size() <= RootPrefix(m_root).size())
        return false;
    try {
        return MutateHive(
            m_root, [&](HiveKey& root) { return RemoveKey(root, parts, false, nullptr); },
            "Failed to delete key");
    } catch (const RegistryError& e) {
        if (e.code() == kErrorAccessDenied)
            return false;
        throw;
    }
}

bool Registry::deleteTree(std::string_view path, std::vector<std::string>* order) {
    if (m_access == Access::Read)
        return false;
    auto parts = FullPath(m_root, m_open && !path.empty() && path.front() != '\\'
                                      ? m_path
                                      : std::vector<std::string>{});
    auto rel = SplitKeyPath(path);
    parts.insert(parts.end(), rel.begin(), rel.end());
    if (parts.size() <= RootPrefix(m_root).size())
        return false;
    try {
        return MutateHive(
            m_root,
            [&](HiveKey& root) {
                if (order)
                    order->clear();
                return RemoveKey(root, parts, true, order);
            },
            "Failed to delete key");
    } catch (const RegistryError& e) {
        if (e.code() == kErrorAccessDenied)
            return false;
        throw;
    }
}

std::vector<std::string> Registry::subkeyNames() {
    auto parts = FullPath(m_root, m_open ? m_path : std::vector<std::string>{});
    return WithHive(m_root, [&](HiveKey& root) {
        std::vector<std::string> out;
        if (HiveKey* n = FindPath(&root, parts))
            for (const auto& c : n->children) out.push_back(c->name);
        return out;
    });
}

std::vector<std::string> Registry::valueNames() {
    if (!m_open)
        return {};
    auto parts = FullPath(m_root, m_path);
    return WithHive(m_root, [&](HiveKey& root) {
        std::vector<std::string> out;
        if (HiveKey* n = FindPath(&root, parts))
            for (const auto& [k, v] : n->values) out.push_back(k);
        return out;
    });
}

}  // namespace lexaro::reg
