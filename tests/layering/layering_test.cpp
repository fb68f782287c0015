#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/layering/layers.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

TEST(Layering, EveryIncludeOfTheProgramGoesDownwardsToAPublicHeader) {
    const layering::Report report = layering::check_tree(LOANDEX_SOURCE_DIR);
    // A scan that read no sources or recognised no includes would report no violations either, so
    // both counts must be positive before an empty list means anything.
    ASSERT_GT(report.files, 0) << "no sources found under " << LOANDEX_SOURCE_DIR;
    ASSERT_GT(report.own_includes, 0);
    for (const layering::Violation& v : report.violations) {
        // Reports at the offending include instead of here, and is not fatal, so one run lists
        // every violation.
        ADD_FAILURE_AT(v.file.c_str(), v.line) << v.rule;
    }
}

// One source written into a small tree; the check must name the line and the
// rule broken, or find nothing.
struct Case {
    const char* file;
    const char* text;
    // A 0 beside a non-empty rule means the violation concerns the file as a whole, as for
    // runtime/keyboard/keys.cpp.
    int line;          // of the one violation; 0 with an empty rule: none
    const char* rule;  // a part of its text
};

const Case kCases[] = {
    // Layers above are out of reach.
    {"data/records.cpp", "#include \"browse/friends.hpp\"\n", 1,
     "upward include of browse/friends.hpp: browse is built on data"},
    {"runtime/term/keys.cpp", "#include \"runtime/screen/screen.hpp\"\n", 1, "upward include"},
    {"runtime/text/cp866.cpp", "#include \"runtime/term/keys.hpp\"\n", 1, "upward include"},
    {"runtime/files/pager.cpp", "#include \"data/lx_cust.hpp\"\n", 1, "upward include"},
    {"forms/fri_up.cpp", "#include \"app/loandex.hpp\"\n", 1, "upward include"},
    {"browse/engine.cpp", "#include \"app/main_menu.hpp\"\n", 1, "upward include"},
    // Screen and files stay apart.
    {"runtime/screen/window.cpp", "#include \"runtime/files/files.hpp\"\n", 1,
     "runtime/screen may not include runtime/files/files.hpp"},
    {"runtime/files/pager.cpp", "#include \"runtime/screen/screen.hpp\"\n", 1,
     "runtime/files may not include"},
    // Of a service only its public headers.
    {"data/records.cpp", "#include \"runtime/files/pager.hpp\"\n", 1,
     "runtime/files/pager.hpp is internal to runtime/files"},
    {"app/main.cpp", "#include \"runtime/screen/state.hpp\"\n", 1, "is internal to runtime/screen"},
    {"browse/engine.cpp", "#include \"runtime/term/decoder.hpp\"\n", 1,
     "is internal to runtime/term"},
    // A list calls its form through the form's own header; a form never
    // reaches up to the lists (a loan form is handed the member pick).
    {"browse/engine.cpp", "#include \"forms/form_frame.hpp\"\n", 1,
     "browse may include of forms only"},
    {"browse/friends.cpp", "#include \"forms/fri_up.hpp\"\n", 0, ""},
    {"forms/loan_forms.cpp", "#include \"browse/friends.hpp\"\n", 1,
     "upward include of browse/friends.hpp: browse is built on forms"},
    {"app/main.cpp", "#include \"runtime/files/files.hpp\"\n#include \"runtime/files/codes.hpp\"\n",
     0, ""},
    {"runtime/files/pager.cpp", "#include \"runtime/files/cipher.hpp\"\n", 0, ""},
    // Of the text layer the data-file services take only the Latin case rule.
    {"runtime/files/key_codec.cpp", "#include \"runtime/text/latin.hpp\"\n", 0, ""},
    {"runtime/files/key_codec.cpp", "#include \"runtime/text/cp866.hpp\"\n", 1,
     "runtime/files may include of runtime/text only runtime/text/latin.hpp"},
    // Reading the lines as the compiler does.
    {"data/records.cpp", "int a;\n  #  include <runtime/files/pager.hpp>\n", 2, "is internal"},
    {"runtime/screen/window.cpp", "#include \"../files/pager.hpp\"\n", 1,
     "may not include runtime/files/pager.hpp"},
    {"data/records.cpp", "/* #include \"browse/friends.hpp\"\n#include \"app/main.hpp\" */\n", 0,
     ""},
    {"data/records.cpp", "// #include \"browse/friends.hpp\"\n", 0, ""},
    {"data/records.cpp", "auto glob = \"runtime/*\";\n#include \"browse/friends.hpp\"\n", 2,
     "upward"},
    {"data/records.cpp", "auto t = R\"x(\n/*\n)x\";\n#include \"browse/friends.hpp\"\n", 4,
     "upward"},
    {"data/records.cpp", "#include LX_HEADER\n", 1, "cannot read"},
    {"data/records.cpp", "#include \"tests/support/scratch_dir.hpp\"\n", 1, "belongs to no layer"},
    {"runtime/keyboard/keys.cpp", "int a;\n", 0, "has no row in the layer table"},
};

TEST(Layering, TheCheckNamesTheLineAndTheRuleBroken) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + ": " + testing::PrintToString(c.text));
        // Made anew for each case, since a source left from an earlier row could add to the
        // violations counted here.
        test_support::ScratchDir root("layers");
        auto write = [&](const std::string& file, const std::string& text) {
            std::filesystem::create_directories((root.path() / file).parent_path());
            // The temporary stream closes at the end of the statement, so the text is written out
            // before check_tree reads it.
            std::ofstream(root.path() / file) << text;
        };
        // What the cases reach beside the including file or outside the layers.
        write("runtime/files/pager.hpp", "");
        write("tests/support/scratch_dir.hpp", "");
        write(c.file, c.text);

        const layering::Report report = layering::check_tree(root.path());
        if (*c.rule == '\0') {
            for (const auto& v : report.violations) ADD_FAILURE() << v.text();
            continue;
        }
        EXPECT_EQ(report.violations.size(), 1u);
        // Guards the index below; a fatal assertion would leave the test and skip the remaining
        // cases.
        if (report.violations.size() != 1) continue;
        const layering::Violation& v = report.violations[0];
        EXPECT_EQ(v.file, c.file);
        EXPECT_EQ(v.line, c.line);
        // A substring match, so a row may give just "upward" for a longer message.
        EXPECT_NE(v.rule.find(c.rule), std::string::npos) << v.text();
    }
}

}  // namespace
