#include "support/AddressSpaceLimit.h"
#include "support/ModelsAtLimits.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the README promises a load at the default limits takes at most.
constexpr uint64_t memory_budget = uint64_t{1} << 30;

} // namespace

// The files that cost a load the most, at the default limits: a model at every limit at once (with
// the pictures of the most bytes, and with the pictures that cost the most to decode), the most
// meshes the importer cannot join, the longest file of data URIs, and files whose header states more
// than may be read, or that say nothing of the gigabytes after them. Each is loaded in a process of
// its own by the tool that measures the resident memory a load adds (tools/model_load_peak.cpp):
// that stays within the budget, and within a tenth more than the README states for it, so that a
// step that lets go of a copy no longer is seen even where the budget would still hold. What each
// took is printed.
TEST(ModelEnvelope, LoadsAtTheLimitsStayWithinTheMemoryBudget)
{
    if (address_sanitizer_build)
        GTEST_SKIP() << "the sanitizers' allocator changes what a load takes";
    struct Costliest {
        std::string file;
        uint64_t at_most_mib;
    };
    const Costliest costliest[] = {
        {"everything_stored.glb", 890},  {"everything_16_bit.glb", 865}, {"shared_accessors_on_nodes.glb", 730},
        {"data_uri.glb", 680},           {"stating_4_gib.glb", 16},      {"zeros.glb", 16},
        {"followed.glb", 16},
    };
    size_t measured = 0;
    for (const LimitModel& model : models_at_limits()) {
        const auto found = std::ranges::find(costliest, model.file, &Costliest::file);
        if (found == std::end(costliest))
            continue;
        SCOPED_TRACE(model.name);
        ++measured;
        TempDir dir;
        model.write(dir.path);
        const LoadCost cost = measure_load(MODEL_LOAD_PEAK_PATH, dir.path / model.file);
        ASSERT_EQ(cost.error, "");
        EXPECT_EQ(cost.loaded, model.loads) << cost.refusal;
        EXPECT_LT(cost.peak, memory_budget);
        EXPECT_LE(cost.peak, found->at_most_mib << 20);
        std::printf("%s: %.0f MiB, %.0f ms\n", model.name.c_str(), static_cast<double>(cost.peak) / (1 << 20),
                    cost.ms);
    }
    EXPECT_EQ(measured, std::size(costliest));
}

// A file refused after all of it was read and imported (here a model at every limit at once without
// the root node the scene asks for) leaves the process's memory about where it found it: a running
// game refused file after file would otherwise keep the most any of them took.
TEST(ModelEnvelope, ARefusedLoadHandsItsMemoryBack)
{
    if (address_sanitizer_build)
        GTEST_SKIP() << "the sanitizers' allocator changes what a load takes";
    const std::vector<LimitModel> models = models_at_limits();
    const auto model = std::ranges::find(models, std::string("everything_stored.glb"), &LimitModel::file);
    ASSERT_NE(model, models.end());
    TempDir dir;
    model->write(dir.path);
    const LoadCost cost = measure_load(MODEL_LOAD_PEAK_PATH, dir.path / model->file, {"_Player"});
    ASSERT_EQ(cost.error, "");
    EXPECT_FALSE(cost.loaded);
    EXPECT_NE(cost.refusal.find("(it has no root node \"_Player\", which the scene needs)"), std::string::npos)
        << cost.refusal;
    // It was imported whole, once (another try reads the same), before it was refused: as much as
    // loading it takes, a tenth over the README's figure at most.
    EXPECT_GT(cost.peak, uint64_t{256} << 20);
    EXPECT_LE(cost.peak, uint64_t{890} << 20);
    EXPECT_LT(cost.left, uint64_t{64} << 20);
    std::printf("refused at %.0f MiB, leaving %.0f MiB\n", static_cast<double>(cost.peak) / (1 << 20),
                static_cast<double>(cost.left) / (1 << 20));
}
