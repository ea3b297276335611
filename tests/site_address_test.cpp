#include "html/site_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dimtag;

namespace {

struct AddressCase {
    std::string value;
    std::string host;
    int port;
    std::string path;
};

TEST(SiteAddress, ValuesAsGeneratorsWriteThem) {
    const std::vector<AddressCase> cases = {
        {"https://example.org/project/", "example.org", -1, "project/"},
        // The path is a directory, its trailing '/' given or not.
        {"https://example.org/project", "example.org", -1, "project/"},
        {"https://example.org/", "example.org", -1, ""},
        {"https://example.org", "example.org", -1, ""},
        // Scheme and host in any case; the path keeps its own.
        {"HTTPS://Example.ORG/Project", "example.org", -1, "Project/"},
        // The scheme's own default port is no port at all.
        {"https://example.org:443/", "example.org", -1, ""},
        {"http://example.org:80/", "example.org", -1, ""},
        {"http://example.org:443/", "example.org", 443, ""},
        {"https://example.org:8443/docs/", "example.org", 8443, "docs/"},
        {"https://example.org:08443/", "example.org", 8443, ""},
        {"https://example.org:/", "example.org", -1, ""},
        {"https://example.org/my%20project/", "example.org", -1, "my project/"},
        {"https://example.org/a/./b/../c", "example.org", -1, "a/c/"},
        {"https://example.org//a//b//", "example.org", -1, "a/b/"},
        {"https://example.org/project/?lang=en#top", "example.org", -1, "project/"},
        {"https://example.org?x", "example.org", -1, ""},
        {"https://user:secret@example.org/p/", "example.org", -1, "p/"},
        {"https:\\\\example.org\\p", "example.org", -1, "p/"},
        {"https://[::1]:8080/p", "[::1]", 8080, "p/"},
        {"//example.org/project/", "example.org", -1, "project/"},
        // A path alone: the site's own absolute URLs cannot be told.
        {"/project", "", -1, "project/"},
        {"/project/", "", -1, "project/"},
        {"/", "", -1, ""},
        {"/a/../b", "", -1, "b/"},
    };
    for (const AddressCase& c : cases) {
        SiteAddress address;
        std::string problem;
        ASSERT_TRUE(read_site_address(c.value, address, problem)) << c.value << ": " << problem;
        EXPECT_EQ(address.given, c.value);
        EXPECT_EQ(address.host, c.host) << c.value;
        EXPECT_EQ(address.port, c.port) << c.value;
        EXPECT_EQ(address.path, c.path) << c.value;
    }
}

struct ProblemCase {
    std::string value;
    std::string problem;
};

TEST(SiteAddress, ValuesThatAreNoAddressNameTheProblem) {
    const std::string neither = "is neither an http(s) URL nor a '/'-rooted path";
    const std::vector<ProblemCase> cases = {
        {"example.org/project/", neither},
        {"example.org:8080/", neither},
        {"project", neither},
        {"./public", neither},
        {"\\project", neither},
        {"ftp://example.org/", neither},
        {"file:///srv/www/", neither},
        {"https:example.org/", neither},
        {"https:/example.org/", neither},
        {"https", neither},
        {"https://", "names no host"},
        {"https:///", "names no host"},
        {"https://:8080/", "names no host"},
        {"https://user@/", "names no host"},
        {"//", "names no host"},
        {"https://example.org:http/", "has a bad port"},
        {"https://example.org:65536/", "has a bad port"},
        {"https://example.org:-1/", "has a bad port"},
        {"https://example.org/a%00b/", "has a NUL byte in its path"},
        {"/" + std::string(4096, 'a'), "has a path longer than 4095 bytes"},
    };
    for (const ProblemCase& c : cases) {
        SiteAddress address;
        std::string problem;
        EXPECT_FALSE(read_site_address(c.value, address, problem)) << c.value;
        EXPECT_EQ(problem, c.problem) << c.value;
    }
}

}  // namespace
