#pragma once

#include <gtest/gtest.h>

#include <string>

#include "HostFiles.h"
#include "PluginHost.h"

namespace bixol::test {

// Every test gets the plug-in freshly loaded (so its handle numbers start at 1 and
// no callback is registered), a scratch folder of its own and empty reports.
class PluginTest : public ::testing::Test {
protected:
    PluginTest() { Reports::Reset(); }

    std::wstring Fixture(const std::wstring& name, const Bytes& bytes) {
        const std::wstring path = dir / name;
        WriteBytes(path, bytes);
        return path;
    }

    PluginHost plugin;
    ScratchDir dir;
};

}  // namespace bixol::test
