// Loaded into a program with LD_PRELOAD: keeps a list of its live QObjects
// through Qt's hook table for tools, and once a second writes to the file
// named by QUILLMERE_CENSUS_FILE one line "objects singleShotTimers
// runningTimers": the QObjects alive, Qt's single-shot timers still waiting
// (each holds a registered timer until it fires, its context object gone or
// not) and QTimer objects running.
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

// Qt's table of hooks for tools (qhooks_p.h): version, size, Qt version, then
// the callbacks run at the start and at the end of every QObject's life.
extern quintptr qtHookData[];

namespace {

constexpr int kHookDataSize = 1;
constexpr int kQtVersion = 2;
constexpr int kAddQObject = 3;
constexpr int kRemoveQObject = 4;

std::mutex g_mutex;
std::unordered_set<QObject *> *g_objects = nullptr;

void added(QObject *object)
{
    std::lock_guard lock(g_mutex);
    g_objects->insert(object);
}

void removed(QObject *object)
{
    std::lock_guard lock(g_mutex);
    g_objects->erase(object);
}

void report(const char *path)
{
    while (true) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        size_t objects = 0;
        size_t singleShots = 0;
        size_t running = 0;
        {
            // An object in the list is not freed while the list is held: its
            // end waits in removed(). Its class may change while it is made
            // or taken apart, which only shifts a count by one.
            std::lock_guard lock(g_mutex);
            objects = g_objects->size();
            for (QObject *object : *g_objects) {
                const char *name = object->metaObject()->className();
                if (std::strcmp(name, "QSingleShotTimer") == 0)
                    ++singleShots;
                else if (std::strcmp(name, "QTimer") == 0 && static_cast<QTimer *>(object)->isActive())
                    ++running;
            }
        }
        const std::string temporary = std::string(path) + ".new";
        if (FILE *file = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(file, "%zu %zu %zu\n", objects, singleShots, running);
            std::fclose(file);
            std::rename(temporary.c_str(), path);
        }
    }
}

__attribute__((constructor)) void start()
{
    const char *path = std::getenv("QUILLMERE_CENSUS_FILE");
    if (!path || !*path)
        return;
    if (qtHookData[kQtVersion] != QT_VERSION || qtHookData[kHookDataSize] <= quintptr(kRemoveQObject)) {
        std::fprintf(stderr, "timer census: Qt's hook table is not the one expected\n");
        return;
    }
    g_objects = new std::unordered_set<QObject *>;
    g_objects->reserve(1 << 20);
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&added);
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&removed);
    std::thread(report, strdup(path)).detach();
}

} // namespace
