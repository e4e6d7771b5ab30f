/*
 * Checks how the result codes of render tasks are merged, how a code becomes an exception and an
 * exception a code again, and how progress fractions travel to a parent. In a merge -108 outranks
 * -1, which outranks 1, which outranks 0, whatever order the tasks finish in. Nested progress
 * ranges each rescale a fraction and hand it outward, so the outermost sink sees one overall
 * value.
 */
#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "filter/base/MVResult.h"
#include "filter/base/Progress.h"

namespace {
// Merges from left to right, starting at the default code 0, so an empty list gives 0.
MVResult Reduce(std::vector<int> const& codes)
{
    MVResult combined;
    for (int c : codes)
        ReduceTaskResults(combined, MVResult(c));
    return combined;
}
}

TEST(MVResult, ReductionIsOrderIndependent)
{
    std::array<int, 4> codes = {-108, -1, 0, 1};
    // next_permutation stops after the highest order, so starting from the sorted one is what
    // makes the loop visit all 24.
    std::sort(codes.begin(), codes.end());
    do {
        EXPECT_EQ(Reduce({codes.begin(), codes.end()}).code, -108);
        // Every subset of this permutation's prefix reduces to its most severe code.
        for (size_t n = 0; n <= codes.size(); ++n) {
            std::vector<int> prefix(codes.begin(), codes.begin() + n);
            int expected = 0;
            // The list runs from least to most severe and a later hit overwrites an earlier one,
            // so `expected` ends as the most severe code present.
            for (int want : {1, -1, -108})
                if (std::find(prefix.begin(), prefix.end(), want) != prefix.end())
                    expected = want;
            EXPECT_EQ(Reduce(prefix).code, expected);
        }
    } while (std::next_permutation(codes.begin(), codes.end()));

    EXPECT_EQ(Reduce({0, 1}).code, 1);
    EXPECT_EQ(Reduce({1, -1}).code, -1);
    EXPECT_EQ(Reduce({-1, 1}).code, -1);
    // Code 5 has no rank in the merge: it does not displace 0, and 1 displaces it.
    EXPECT_EQ(Reduce({0, 5}).code, 0);
    EXPECT_EQ(Reduce({5, 1}).code, 1);
    EXPECT_EQ(MVResult().code, 0);
}

TEST(MVResult, ThrowIfNotSucceeded)
{
    EXPECT_NO_THROW(MVResult(0).ThrowIfNotSucceeded());
    EXPECT_THROW(MVResult(1).ThrowIfNotSucceeded(), RenderAbortException);
    // The cancel exception can also be caught as a RenderException, so handlers that tell the two
    // apart must name RenderAbortException first, as the try block below does.
    EXPECT_THROW(MVResult(1).ThrowIfNotSucceeded(), RenderException);
    EXPECT_THROW(MVResult(-108).ThrowIfNotSucceeded(), std::bad_alloc);
    EXPECT_THROW(MVResult(-1).ThrowIfNotSucceeded(), RenderException);
    try {
        MVResult(5).ThrowIfNotSucceeded();
        FAIL();
    } catch (RenderAbortException const&) {
        FAIL() << "5 is not a cancel";
    } catch (RenderException const&) {
    }
}

TEST(MVResult, ExceptionsBecomeCodes)
{
    EXPECT_EQ(RunCatchingRenderExceptions([] {}).code, 0);
    EXPECT_EQ(RunCatchingRenderExceptions([] { throw std::bad_alloc(); }).code, -108);
    EXPECT_EQ(RunCatchingRenderExceptions([] { throw RenderAbortException(); }).code, 1);
    EXPECT_EQ(RunCatchingRenderExceptions([] { throw RenderException(); }).code, -1);
    EXPECT_EQ(RunCatchingRenderExceptions([] { throw std::runtime_error("x"); }).code, -1);
    // Even a thrown int is caught and becomes -1.
    EXPECT_EQ(RunCatchingRenderExceptions([] { throw 3; }).code, -1);
    // Round trip through the exception for the three codes that have one.
    for (int c : {0, 1, -108})
        EXPECT_EQ(RunCatchingRenderExceptions([c] { MVResult(c).ThrowIfNotSucceeded(); }).code, c);
}

namespace {
struct Recorder : ProgressUpdateSink
{
    std::vector<double> values;
    void Update(double f) override { values.push_back(f); }
};
struct FlagAbort : SimpleAbortTester
{
    bool flag = false;
    bool Test() const override { return flag; }
};
}

TEST(Progress, RangeMapsOntoParent)
{
    Recorder parent;
    ProgressRange range(&parent, 0.25, 0.75);
    // The fraction 0.5 maps to 0.25 + 0.5 * (0.75 - 0.25) = 0.5 in the parent.
    range.Update(0.5);
    range.Update(1);
    range.Update(0);
    range.Update(2); // not clamped
    ASSERT_EQ(parent.values.size(), 4u);
    EXPECT_DOUBLE_EQ(parent.values[0], 0.5);
    EXPECT_DOUBLE_EQ(parent.values[1], 0.75);
    EXPECT_DOUBLE_EQ(parent.values[2], 0.25);
    EXPECT_DOUBLE_EQ(parent.values[3], 1.25);

    // Nested ranges compose into one overall fraction.
    ProgressRange inner(&range, 0.5, 1.0);
    // The inner range turns 0.5 into 0.75, and the outer one turns that into 0.25 + 0.75 * 0.5 =
    // 0.625.
    inner.Update(0.5);
    EXPECT_DOUBLE_EQ(parent.values.back(), 0.625);

    RenderStageTaskProgress task;
    EXPECT_EQ(task.Get(), 0.0);
    task.Update(0.4);
    EXPECT_EQ(task.Get(), 0.4);
}

TEST(Progress, AbortTesterThrowsOnlyWhenAsked)
{
    FlagAbort a;
    EXPECT_NO_THROW(a.TestThrow());
    a.flag = true;
    EXPECT_THROW(a.TestThrow(), RenderAbortException);
    NeverAbort never;
    EXPECT_FALSE(never.Test());
}
