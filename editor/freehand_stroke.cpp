/*
 * Keeps the program's single freehand stroke in global buffers. BeginStroke empties the stroke and
 * sizes the buffers, AddStrokeStep and AppendStrokePoint add points while the pen moves,
 * DensifyStroke fills gaps until a target count is reached, and ClearStroke frees the memory. The
 * buffers only grow while a stroke runs, by at least doubling, so appends take amortised constant
 * time.
 */
#include "editor/freehand_stroke.h"

#include <queue>
#include <algorithm>

namespace vx {

std::vector<float> DrawnTimes;
std::vector<float> DrawnValues;
int DrawnCount = 0;

namespace {
void ensureRoom(std::size_t count)
{
    // Grows to the larger of `count` and twice the current size: size 4 with count 5 becomes 8.
    // DrawnValues is then kept at least as long as DrawnTimes.
    if (DrawnTimes.size() < count)
        DrawnTimes.resize(std::max(count, DrawnTimes.size() * 2));
    if (DrawnValues.size() < DrawnTimes.size())
        DrawnValues.resize(DrawnTimes.size());
}
} // namespace

void BeginStroke(int capacity)
{
    DrawnCount = 0;
    // A capacity of 0 or less still allocates one slot.
    DrawnTimes.assign(std::size_t(std::max(capacity, 1)), 0.0f);
    DrawnValues.assign(DrawnTimes.size(), 0.0f);
}

void AppendStrokePoint(float time, float value)
{
    ensureRoom(std::size_t(DrawnCount) + 1);
    DrawnTimes[std::size_t(DrawnCount)] = time;
    DrawnValues[std::size_t(DrawnCount)] = value;
    ++DrawnCount;
}

void AddStrokeStep(float time, float value)
{
    // The negated test also sends a NaN time to the replace branch, so a NaN never becomes a new
    // point.
    if (DrawnCount > 0 && !(time > DrawnTimes[std::size_t(DrawnCount) - 1])) {
        DrawnValues[std::size_t(DrawnCount) - 1] = value;
        return;
    }
    AppendStrokePoint(time, value);
}

void DensifyStroke(int count)
{
    // Needs at least two points to have a gap, and does nothing when `count` does not exceed the
    // current count.
    if (DrawnCount < 2 || count <= DrawnCount)
        return;
    // The gaps in a heap, widest first and among equal ones the leftmost: the same order as
    // scanning for the widest gap before every insertion, without the quadratic cost.
    struct Node {
        float t, v;
        int next;
    };
    std::vector<Node> nodes;
    nodes.reserve(std::size_t(count));
    for (int i = 0; i < DrawnCount; ++i)
        nodes.push_back({DrawnTimes[std::size_t(i)], DrawnValues[std::size_t(i)], i + 1 < DrawnCount ? i + 1 : -1});
    struct Gap {
        float width, left;
        int node;
    };
    // priority_queue puts the element that is greatest under this ordering on top: the widest gap
    // first, and for equal widths the smaller left time.
    auto later = [](const Gap& a, const Gap& b) {
        if (a.width != b.width)
            return a.width < b.width;
        return a.left > b.left;
    };
    std::priority_queue<Gap, std::vector<Gap>, decltype(later)> gaps(later);
    for (int i = 0; i + 1 < DrawnCount; ++i)
        gaps.push({nodes[std::size_t(i) + 1].t - nodes[std::size_t(i)].t, nodes[std::size_t(i)].t, i});
    for (int n = DrawnCount; n < count; ++n) {
        const Gap g = gaps.top();
        gaps.pop();
        const int l = g.node, r = nodes[std::size_t(l)].next;
        const Node& a = nodes[std::size_t(l)];
        const Node& b = nodes[std::size_t(r)];
        // The midpoint node goes at the end of `nodes` and is linked between l and r, so list
        // order stays time order. For times 0, 4, 6 densified to 4 points, the gap 0..4 splits at
        // 2 and the stroke becomes 0, 2, 4, 6.
        const Node m{0.5f * (a.t + b.t), 0.5f * (a.v + b.v), r};
        const int mi = int(nodes.size());
        nodes.push_back(m);
        nodes[std::size_t(l)].next = mi;
        gaps.push({m.t - nodes[std::size_t(l)].t, nodes[std::size_t(l)].t, l});
        gaps.push({nodes[std::size_t(r)].t - m.t, m.t, mi});
    }
    ensureRoom(std::size_t(count));
    int i = 0;
    // Follows the links from node 0, which is always the first point, to the end marker -1,
    // writing the points back in time order.
    for (int k = 0; k >= 0; k = nodes[std::size_t(k)].next, ++i) {
        DrawnTimes[std::size_t(i)] = nodes[std::size_t(k)].t;
        DrawnValues[std::size_t(i)] = nodes[std::size_t(k)].v;
    }
    DrawnCount = count;
}

void ClearStroke()
{
    DrawnCount = 0;
    DrawnTimes.clear();
    DrawnTimes.shrink_to_fit();
    DrawnValues.clear();
    DrawnValues.shrink_to_fit();
}

} // namespace vx
