// libVantrel.so shows the world its flat functions and nothing else: the
// dynamic symbol table holds exactly the names of the one function list plus
// the effect engine's entry point.
#include "ffprobe_json.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

namespace {

const std::set<std::string>& ListedNames()
{
    static const char* const kListed[] = {
#include "vantrel_names.inc"
    };
    static const std::set<std::string> names = [] {
        std::set<std::string> n(std::begin(kListed), std::end(kListed));
        n.insert("vxCreateEffectEngine");
        return n;
    }();
    return names;
}

}  // namespace

TEST(Exports, ExactlyTheFunctionList)
{
    QByteArray out, err;
    ASSERT_EQ(testsupport::runProgram("nm", {"-D", "--defined-only", VANTREL_LIBRARY_FILE}, &out, &err), 0)
        << err.constData();
    std::set<std::string> exported;
    for (const QByteArray& line : out.split('\n')) {
        // "<address> <type> <name>[@version]"
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 3)
            continue;
        std::string name = f[2].toStdString();
        name = name.substr(0, name.find('@'));
        exported.insert(name);
    }
    const std::set<std::string>& listed = ListedNames();
    ASSERT_GT(listed.size(), 200u);
    for (const std::string& name : exported)
        EXPECT_TRUE(listed.count(name)) << "exported but not in the list: " << name;
    for (const std::string& name : listed)
        EXPECT_TRUE(exported.count(name)) << "listed but not exported: " << name;
}
