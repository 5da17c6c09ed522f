/*
 * Works out how many worker threads the analysis uses. A count forced through SetAnalysisThreads
 * wins. Otherwise the count is the CPUs in the calling thread's affinity mask, or
 * hardware_concurrency when that mask gives nothing, capped by the lowest CPU quota found in the
 * process's cgroup and its ancestors. The cgroup files are read once per process and the quota is
 * cached; the forced count sits in an atomic so tests can swap it while workers run.
 */
#include "engine/parallel_frames.h"

#include "platform/system_info.h"

#include <sched.h>

#include <cmath>
#include <sstream>
#include <string>

namespace vx {

namespace {

// 0 means no override; any positive value is returned as is by AnalysisThreads.
std::atomic<int> threadOverride{0};

std::string ReadLine(const std::string& path)
{
    const std::string text = plat::readSystemFile(path);
    // Only the first line; a text without a newline comes back whole, since find then gives npos.
    return text.substr(0, text.find('\n'));
}

// The lowest quota of the process's cgroup and its ancestors (v2 cpu.max, v1 cfs quota).
int CgroupCpus()
{
    int lowest = 0;
    const auto take = [&](int cpus) {
        if (cpus > 0 && (lowest == 0 || cpus < lowest))
            lowest = cpus;
    };
    std::istringstream groups(plat::readSystemFile("/proc/self/cgroup"));
    std::string line;
    while (std::getline(groups, line)) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        // A v2 entry reads "0::/path": hierarchy 0 and an empty controller list. A v1 entry counts
        // when its comma list names cpu, as in "4:cpu,cpuacct:/a".
        const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
        bool v1 = false;
        std::stringstream list(controllers);
        for (std::string c; std::getline(list, c, ',');)
            v1 = v1 || c == "cpu";
        if (!v2 && !v1)
            continue;
        // Climbs from the process's own group to the root (/a/b, then /a, then /), so a tighter
        // quota on an ancestor still lowers the result.
        for (;;) {
            if (v2) {
                take(CpusFromQuota(ReadLine("/sys/fs/cgroup" + path + "/cpu.max")));
            } else {
                const std::string dir = "/sys/fs/cgroup/cpu" + path;
                take(CpusFromQuota(ReadLine(dir + "/cpu.cfs_quota_us") + " " + ReadLine(dir + "/cpu.cfs_period_us")));
            }
            if (path.empty() || path == "/")
                break;
            const auto slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    return lowest;
}

} // namespace

int CpusFromQuota(const std::string& quota)
{
    std::istringstream in(quota);
    std::string limit;
    double period = 0;
    // Needs both fields and a positive period; a limit of "max" means no limit.
    if (!(in >> limit >> period) || limit == "max" || !(period > 0))
        return 0;
    char* end = nullptr;
    const double q = std::strtod(limit.c_str(), &end);
    // The whole limit field must parse as a number; trailing text rejects it.
    if (end == limit.c_str() || *end != 0 || !(q > 0))
        return 0; // -1 in v1: no limit
    // Rounded up and at least 1: "50000 100000" gives 1, "150000 100000" gives 2.
    return std::max(1, int(std::ceil(q / period)));
}

int UsableCpus()
{
    int cpus = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = CPU_COUNT(&set);
    if (cpus <= 0)
        cpus = int(std::thread::hardware_concurrency());
    // Static, so the cgroup files are read on the first call only.
    static const int quota = CgroupCpus();
    if (quota > 0)
        cpus = std::min(cpus, quota);
    return std::max(1, cpus);
}

int AnalysisThreads()
{
    const int forced = threadOverride.load();
    if (forced > 0)
        return forced;
    return UsableCpus();
}

int SetAnalysisThreads(int count) { return threadOverride.exchange(std::max(0, count)); }

} // namespace vx
