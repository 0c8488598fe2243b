#include "game/GridPathfinder.h"

#include "engine/Logger.h"
#include "game/Level.h"

namespace {

bool inside(const std::vector<std::vector<PathNode>>& nodes, ivec2 cell)
{
    return cell.y >= 0 && cell.y < static_cast<int32_t>(nodes.size()) && cell.x >= 0 &&
           cell.x < static_cast<int32_t>(nodes[cell.y].size());
}

} // namespace

void GridPathfinder::resize(Level& owner)
{
    level = &owner;
    nodes.resize(owner.height);
    for (std::vector<PathNode>& row : nodes)
        row.resize(owner.width);
}

bool GridPathfinder::find_first_step(ivec2 from, ivec2 to, WalkableTest walkable)
{
    if (!inside(nodes, from) || !inside(nodes, to)) {
        LOG_WARN("Path search from ({}, {}) to ({}, {}) leaves the {} x {} grid", from.x, from.y, to.x, to.y,
                 level ? level->width : 0, level ? level->height : 0);
        return false;
    }
    if (from == to) {
        step = {0, 0};
        return true;
    }

    for (int32_t y = 0; y < static_cast<int32_t>(nodes.size()); y++)
        for (int32_t x = 0; x < static_cast<int32_t>(nodes[y].size()); x++)
            nodes[y][x] = PathNode{.cell = {x, y}};
    PathNode& start_node = nodes[from.y][from.x];
    start_node.start = true;
    start_node.reached = true;
    PathNode& goal_node = nodes[to.y][to.x];
    goal_node.goal = true;

    bool found = false;
    for (int32_t sweep = 0; sweep < max_sweeps && !found; sweep++) {
        for (std::vector<PathNode>& row : nodes) {
            for (PathNode& node : row) {
                if (node.goal) {
                    if (node.reached) {
                        found = true;
                        break;
                    }
                    continue;
                }
                if (!node.reached || node.expanded)
                    continue;
                const ivec2 c = node.cell;
                // All four are tried: a node stays open while it still reaches new neighbours.
                bool visited = try_visit(&node, {c.x, c.y + 1}, walkable);
                visited |= try_visit(&node, {c.x, c.y - 1}, walkable);
                visited |= try_visit(&node, {c.x + 1, c.y}, walkable);
                visited |= try_visit(&node, {c.x - 1, c.y}, walkable);
                if (!visited)
                    node.expanded = true;
            }
            if (found)
                break;
        }
    }
    if (!found)
        return false;

    const PathNode* node = &goal_node;
    while (!node->parent->start)
        node = node->parent;
    step = node->cell - from;
    return true;
}

bool GridPathfinder::try_visit(PathNode* parent, ivec2 cell, WalkableTest walkable)
{
    if (!inside(nodes, cell) || !walkable(&level->cell_at(cell)))
        return false;
    PathNode& node = nodes[cell.y][cell.x];
    if (node.reached)
        return false;
    node.reached = true;
    node.parent = parent;
    return true;
}
