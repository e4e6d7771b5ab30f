#pragma once
// The contract every IHostAdapter keeps, as a parameterised test suite. An
// implementation runs it by giving a target that builds its adapter over a
// described image, in its own test program:
//
//     INSTANTIATE_TEST_SUITE_P(Mine, HostAdapterContract,
//         ::testing::Values(std::make_shared<MyTarget>()), HostAdapterContractName);
//
// The tests themselves are compiled into the test support library.
#include <memory>

#include <QString>
#include <gtest/gtest.h>

#include "filter/IHostAdapter.h"

// The image a contract test asks for: the layer at (0, 0) of the given size,
// its value of channel c at (x, y) ContractSample(x, y, c, bytesPerChannel);
// with a selection over maskArea whose value at (x, y) is ContractMaskSample.
struct HostAdapterContractImage
{
    PixelOrganization organization;
    int bytesPerChannel = 1;
    Vector2<int> size;
    bool withMask = false;
    IntRect maskArea;
};

double ContractSample(int x, int y, int c, int bytesPerChannel);
double ContractMaskSample(int x, int y, int bytesPerChannel);

class HostAdapterContractTarget
{
public:
    virtual ~HostAdapterContractTarget() = default;
    virtual QString Name() const = 0;
    // An adapter over image (one file, not scripted), or null when this host
    // cannot hold such an image (the test is skipped).
    virtual std::unique_ptr<IHostAdapter> Make(HostAdapterContractImage const& image) = 0;
    // Channel c at (x, y) of the host's output, as written so far; false
    // when the target cannot read its output back.
    virtual bool ReadOutput(IHostAdapter& adapter, int x, int y, int c, double& value) = 0;
    // Makes the next PickColor a cancel; false when the target cannot.
    virtual bool ScriptPickColorCancel(IHostAdapter& adapter) { return false; }
};

class HostAdapterContract : public ::testing::TestWithParam<std::shared_ptr<HostAdapterContractTarget>>
{
};

std::string HostAdapterContractName(::testing::TestParamInfo<std::shared_ptr<HostAdapterContractTarget>> const& info);
