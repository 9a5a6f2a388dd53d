#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, no file of this process may grow past `bytes` (nor past a
// lower limit already set): a write that crosses the limit writes what fits
// and the next one fails (EFBIG), as on a disk that fills up. SIGXFSZ, which
// would end the process, is ignored meanwhile; both are restored after.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &m_savedAction);
        rlimit small = m_saved;
        small.rlim_cur = bytes < m_saved.rlim_cur ? bytes : m_saved.rlim_cur;
        m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        sigaction(SIGXFSZ, &m_savedAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_saved = {};
    struct sigaction m_savedAction = {};
    bool m_active = false;
};
