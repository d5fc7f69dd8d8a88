// The two database files and the database's session payload: golden bytes of each file, per-file
// sharing of factors, where files are looked for and under which name a materials file is
// kept, missing and crafted files, paths that are not regular files, saves that fail or replace
// a file, and a database read back from a session archive.
// The start-up list first: the database's records and factors are registered by it.
#include "support/startup_list.hpp"

#include "tavrel/framework/database_handlers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/data/data_fixtures.hpp"
#include "core/data/record_fixtures.hpp"
#include "scattering/mdb/factor_fixtures.hpp"
#include "support/record_hex.hpp"
#include "support/temporary_folder.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/framework/source.hpp"
#include "tavrel/scattering/mdb/database_files.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavrel_test;
using tavrel::core::entities::implementation_access;
using tavrel::scattering::mdb_t;
using tavrel::scattering::record_t;
using tavrel::scattering::mdb::abc_element_info_i;
using tavrel::scattering::mdb::abc_mdbi_h;
using tavrel::scattering::mdb::abc_record_h;
using tavrel::scattering::mdb::element_info_t;
using tavrel::scattering::mdb::element_t;
using tavrel::scattering::mdb::RecordType;
using tavrel::scattering::mdb::stored_materials_name;
using tavrel::scattering::mdb::unitcell_record_t;
using database = tavrel::scattering::mdb::mdbh_h<mdb_t>;
using element_info = tavrel::scattering::mdb::element_info_h<element_info_t>;
using amorphous = tavrel::scattering::mdb::amorphous_record_h<record_t>;
using crystal = tavrel::scattering::mdb::crystal_record_h<record_t>;

mdb_t new_database() { return mdb_t(std::make_unique<database>()); }
// The reference is not const even for a const handle, so the tests can fill and load databases
// they hold as const. The handle must have an implementation, since the pointer is dereferenced
// unchecked.
abc_mdbi_h& impl(const mdb_t& db) { return *implementation_access::get(db); }
// The file names are asked of the concrete class, hence the cast. An implementation of another
// class makes it throw std::bad_cast.
const database& concrete(const mdb_t& db) { return dynamic_cast<const database&>(impl(db)); }

// A file that cannot be opened gives an empty string rather than an error, so a comparison with
// golden bytes then fails and shows the difference.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    // Directory iteration has no fixed order; the names are sorted below so that they can be
    // compared with a literal list.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets four fields and leaves the others at their defaults, which the golden bytes show as three
// empty lists and an occupation of 1.
element_t constituent(const char* name, std::int32_t ion, std::int32_t isotope, std::int32_t repeats = 1) {
    element_t e;
    e.name = name;
    e.ion = ion;
    e.isotope = isotope;
    e.repeats = repeats;
    return e;
}

// Iron: a natural mass, a tabulated x-ray factor of two energies, a Cromer-Mann form factor of
// its 2+ ion (a1, c, b1 = 2, 1, 0: 3 at every q).
element_info_t iron_record() {
    // The two factors are kept apart in the record: the tabulated one depends on the energy of the
    // source, the one of the ion on q. The golden test asks for each by a different call.
    auto iron = std::make_unique<element_info>("Iron", "Fe", 26);
    iron->add_isotope(0, 55.845f);
    iron->set_xsf(tabulated_factor({10, 20}, {1, 3}, {1, 4}));
    iron->add_ion(2, cromermann_factor({2, 1, 0}));
    return element_info_t(std::move(iron));
}

// The elements file of a table that holds iron_record() under "Fe".
const std::string iron_file =
    version0 + "0100000000000000" + text("Fe") +              // element_db_t, one entry, its key
    version0 + first_occurrence(1) + text("element_info_handler") + version0 +
    text("Iron") + text("Fe") + "1a000000" +                   // name, symbol, Z 26
    "0100000000000000" + "00000000" + "48615f42" +             // masses: A 0, 55.845f
    version0 + first_occurrence(2) + text("xsf_handler") + version0 +
    "0200000000000000" "0000000000002440" "0000000000003440"   // energies 10, 20
    "0200000000000000" "000000000000f03f" "0000000000000840"   // f1 1, 3
    "0200000000000000" "000000000000f03f" "0000000000001040" + // f2 1, 4
    "0100000000000000" + "02000000" +                          // ions: charge 2
    version0 + first_occurrence(3) + text("cromermann_handler") + version0 +
    "0300000000000000" "0000000000000040" "000000000000f03f" "0000000000000000" +  // 2, 1, 0
    "0000000000000000";                                        // no isotope factors

// Quartz (a crystal of one Si) and glass (amorphous, two O).
record_t quartz_record() {
    // The values passed to loaded stand in the order of the record's bytes in materials_file:
    // version 0 of the shared part, name, density, constituents, cell. A change of that order must
    // be made in both places.
    element_t si = constituent("Si", 0, 0);
    return record_t(loaded<crystal>(std::uint32_t(0), std::string("quartz"), 2.65, std::vector<element_t>{si},
                                    unitcell_record_t{4.9, 4.9, 5.4, 90, 90, 120}));
}

record_t glass_record() {
    return record_t(std::make_unique<amorphous>("glass", 2.2, std::vector<element_t>{constituent("O", 0, 0, 2)}));
}

// name, ion 0, isotope 0, three empty lists, repeats, occupation 1
std::string element_bytes(const std::string& name, const std::string& repeats) {
    // The repeats come as eight hex digits, lowest byte first, so 2 is passed as 02000000.
    return text(name) + "00000000" + "00000000" + "0000000000000000" "0000000000000000" "0000000000000000" +
           repeats + "0000803f";
}

// Glass after a record that wrote the element's version, and as the first record of a file.
const std::string glass_payload =
    text("glass") + "9a99999999990140" + "0100000000000000" + element_bytes("O", "02000000");
// An archive writes the version of a class once, before the first object of that class. Here glass
// holds the first element of the file, so the version stands between the count and that element;
// in materials_file quartz has already written it.
const std::string first_glass_payload =
    text("glass") + "9a99999999990140" + "0100000000000000" + version0 + element_bytes("O", "02000000");

// Three record lists come first (crystals, amorphs, alloys), then three name lists in the same
// order, and names are tied to records by position. The crystal writes two versions, its own and
// that of the shared part, while the amorphous record writes one, even when it is the first record
// of a file.
const std::string materials_file =
    version0 +                                                 // materials_db_t
    "0100000000000000" + version0 +                            // one crystal; record_t's version
    first_occurrence(1) + text("crystal_record_handler") + version0 +
    version0 + text("quartz") + "3333333333330540" +           // the shared part: name, density 2.65
    "0100000000000000" + version0 + element_bytes("Si", "01000000") +
    version0 + "9a99999999991340" "9a99999999991340" "9a99999999991540" "0000000000805640" "0000000000805640"
               "0000000000005e40" +                            // the cell 4.9, 4.9, 5.4, 90, 90, 120
    "0100000000000000" +                                       // one amorph
    first_occurrence(2) + text("amorphous_record_handler") + version0 + glass_payload +
    "0000000000000000" +                                       // no alloys
    "0100000000000000" + text("quartz") + "0100000000000000" + text("glass") + "0000000000000000";

// A database whose element table and record store hold the records above.
mdb_t filled_database() {
    // The handle is const, but the additions go to the implementation it refers to.
    const mdb_t db = new_database();
    impl(db).add_element("Fe", iron_record());
    impl(db).add_record(quartz_record());
    impl(db).add_record(glass_record());
    return db;
}

// ---- golden files ----

TEST(elements_file, is_written_and_read_as_the_golden_bytes) {
    const temporary_folder folder;
    const std::string path = (folder.path() / "e.db").string();
    // The temporary database lives until the end of the full expression, so the reference that
    // impl returns stays valid throughout the save.
    impl(filled_database()).save_elements_db(path);
    EXPECT_EQ(hex(bytes_of(path)), iron_file);

    // The reading half starts from the golden constant and not from the file just saved. Otherwise
    // a matching error in writing and reading could cancel out unseen.
    folder.write("golden.db", unhex(iron_file));
    const mdb_t db = new_database();
    impl(db).load_elements_db("golden.db", folder.path().string());
    // The name is kept as it was passed, without the directory it was read from.
    EXPECT_EQ(concrete(db).elements_file_name(), "golden.db");
    const abc_element_info_i& iron = *implementation_access::get(impl(db).element("Fe"));
    EXPECT_EQ(iron.name(), "Iron");
    EXPECT_EQ(iron.Z(), 26);
    // Exact equality holds because the mass is stored as a 32-bit float, the type of the literal.
    EXPECT_EQ(impl(db).mass(constituent("Fe", 0, 0)), 55.845f);
    // With b1 = 0 the exponential is 1 whatever q is, so the form factor is 2 * 1 + 1 = 3 at q = 5
    // as well.
    EXPECT_EQ(iron.xsfq(2)(5.0), 3.0);
    // The source's energy of 15 lies midway between the tabulated 10 and 20. The first part is
    // interpolated on a straight line from 1 to 3, which gives 2. For the second part a straight
    // line from 1 to 4 would give 2.5; the expected 2.25 is the value of the power law (E / 10)^2
    // through both points, that is 1.5^2. It enters the complex factor with a negative sign.
    const tavrel::scattering::source_t fifteen_ev = tavrel::framework::source(12398.418743309972 / 15, "A", 0);
    const std::complex<double> f = impl(db).scattering_factor(constituent("Fe", 0, 0), fifteen_ev);
    EXPECT_NEAR(f.real() / (2.8179402894 * 1e-05), 2.0, 1e-12);
    EXPECT_NEAR(f.imag() / (2.8179402894 * 1e-05), -2.25, 1e-12);

    // Saving what was read must give the same bytes again, which shows that the load kept every
    // stored field, including those not queried above.
    impl(db).save_elements_db((folder.path() / "again.db").string());
    EXPECT_EQ(hex(bytes_of((folder.path() / "again.db").string())), iron_file);
}

TEST(materials_file, is_written_and_read_as_the_golden_bytes) {
    const temporary_folder folder;
    const std::string path = (folder.path() / "m.db").string();
    impl(filled_database()).save_materials_db(path);
    EXPECT_EQ(hex(bytes_of(path)), materials_file);

    const mdb_t db = new_database();
    // Unlike the elements load, this one takes the whole path. The directory serves only to
    // shorten the name that is kept, here to m.db.
    impl(db).load_materials_db(path, folder.path().string());
    EXPECT_EQ(concrete(db).materials_file_name(), "m.db");
    EXPECT_EQ(impl(db).crystals(), std::vector<std::string>{"quartz"});
    EXPECT_EQ(impl(db).amorphs(), std::vector<std::string>{"glass"});
    EXPECT_TRUE(impl(db).alloys().empty());
    const auto& quartz = *implementation_access::get(impl(db).record("quartz", RecordType::crystal));
    // The density is stored as a 64-bit double, so it comes back bit for bit and needs no
    // tolerance.
    EXPECT_EQ(quartz.density(), 2.65);
    EXPECT_EQ(quartz.unitcell().gamma, 120);
    EXPECT_EQ(quartz.elements().at(0).name, "Si");
    EXPECT_EQ(implementation_access::get(impl(db).record("glass", RecordType::amorphous))->elements().at(0).repeats, 2);

    // The second save also checks the order of the lists and the object numbers, which are handed
    // out anew: quartz gets 1 and glass gets 2.
    impl(db).save_materials_db((folder.path() / "again.db").string());
    EXPECT_EQ(hex(bytes_of((folder.path() / "again.db").string())), materials_file);
}

// The record handle's version stands before the file's first record, whichever list holds it.
TEST(materials_file, puts_the_record_version_before_the_first_record_of_any_list) {
    const temporary_folder folder;
    const mdb_t db = new_database();
    impl(db).add_record(glass_record());
    const std::string path = (folder.path() / "m.db").string();
    impl(db).save_materials_db(path);
    // An empty list writes nothing but its count, so the version moves behind the count of the
    // amorphs. Glass is now object 1 of its file, where it is object 2 in materials_file.
    EXPECT_EQ(hex(bytes_of(path)), version0 + "0000000000000000" + "0100000000000000" + version0 +
                                       first_occurrence(1) + text("amorphous_record_handler") + version0 +
                                       first_glass_payload + "0000000000000000" + "0000000000000000" +
                                       "0100000000000000" + text("glass") + "0000000000000000");
}

// Object numbers are the file's: a factor of two records is stored once and loads back shared.
TEST(elements_file, stores_a_shared_factor_once) {
    const temporary_folder folder;
    const mdb_t db = new_database();
    const sf_t shared = tabulated_factor({10, 20}, {1, 3}, {1, 4});
    for (const char* symbol : {"Fe", "Co"}) {
        auto record = std::make_unique<element_info>(symbol, symbol, 26);
        // Both records get a copy of one handle. The copies refer to the same factor, which is how
        // the archive recognises it when it meets it again.
        record->set_xsf(shared);
        impl(db).add_element(symbol, element_info_t(std::move(record)));
    }
    const std::string path = (folder.path() / "e.db").string();
    impl(db).save_elements_db(path);
    const std::string bytes = bytes_of(path);
    // The first and the last occurrence coincide when the handler name is written once; the second
    // record then holds only the number of the object already stored.
    EXPECT_EQ(bytes.find("xsf_handler"), bytes.rfind("xsf_handler"));

    const mdb_t loaded_db = new_database();
    impl(loaded_db).load_elements_db("e.db", folder.path().string());
    const sf_t fe = implementation_access::get(impl(loaded_db).element("Fe"))->xsf();
    const sf_t co = implementation_access::get(impl(loaded_db).element("Co"))->xsf();
    EXPECT_EQ(fe.get_hash_int(), co.get_hash_int());
    // The loaded factor is a new object with an identity of its own: sharing is restored among the
    // loaded records, not with the factor that was saved.
    EXPECT_NE(fe.get_hash_int(), shared.get_hash_int());
}

// ---- where files are read from, and the name a materials file is kept under ----

TEST(elements_file, is_always_dir_slash_name) {
    const temporary_folder folder;
    folder.write("e.db", unhex(iron_file));
    const std::string dir = folder.path().string();
    // The path is joined as dir + "/" + name with no look at the name. For "/e.db" this doubles
    // the separator, which the file system reads as one. In the last row the leading slash cut off
    // by substr(1) is put back by the empty directory, so the joined path is again the absolute
    // path of the file.
    for (const auto& [name, in] : std::vector<std::pair<std::string, std::string>>{
             {"e.db", dir},
             {"/e.db", dir},                 // an absolute name is still appended
             {dir.substr(1) + "/e.db", ""},  // an empty dir reads "/" + name
         }) {
        const mdb_t db = new_database();
        impl(db).load_elements_db(name, in);
        EXPECT_EQ(implementation_access::get(impl(db).element("Fe"))->Z(), 26) << name;
        // Whatever path the join gave, the name is kept exactly as passed, leading slash included.
        EXPECT_EQ(concrete(db).elements_file_name(), name);
    }
}

// The stored field is the expected name. The function works on the strings alone, so none of these
// paths has to exist.
struct name_case {
    const char* name;
    const char* path;
    const char* dir;
    const char* stored;
};

// The directory must match the start of the path and end there at a separator; then it and all
// separators after it are removed. "/data/d" is a textual prefix of "/data/db/m.db", but a "b"
// follows, so the path stays whole. With an empty directory only the leading slash goes. Both
// slash kinds count as separators, also mixed. The directory itself leaves an empty name, and a
// path outside the directory is kept in full.
const name_case name_cases[] = {
    {"inside_dir", "/data/db/m.db", "/data/db", "m.db"},
    {"inside_dir_with_its_separator", "/data/db/m.db", "/data/db/", "m.db"},
    {"a_partial_component_does_not_count", "/data/db/m.db", "/data/d", "/data/db/m.db"},
    {"an_empty_dir", "/data/db/m.db", "", "data/db/m.db"},
    {"doubled_separators_all_go", "/data/db//m.db", "/data/db", "m.db"},
    {"backslash_separators", "C:\\data\\db\\m.db", "C:\\data\\db", "m.db"},
    {"mixed_separators", "/data/db\\/m.db", "/data/db", "m.db"},
    {"outside_dir", "/other/m.db", "/data/db", "/other/m.db"},
    {"relative_path_inside_relative_dir", "db/m.db", "db", "m.db"},
    {"the_dir_itself", "/data/db", "/data/db", ""},
    {"dir_longer_than_path", "/data", "/data/db", "/data"},
};

class materials_file_name : public testing::TestWithParam<name_case> {};

TEST_P(materials_file_name, is_the_path_relative_to_dir_when_it_lies_there) {
    EXPECT_EQ(stored_materials_name(GetParam().path, GetParam().dir), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(cases, materials_file_name, testing::ValuesIn(name_cases),
                         [](const testing::TestParamInfo<name_case>& info) { return info.param.name; });

TEST(materials_file, is_read_from_the_path_as_given_and_kept_under_the_stored_name) {
    const temporary_folder folder;
    const std::string path = folder.write("m.db", unhex(materials_file));
    const mdb_t db = new_database();
    // The directory does not exist, yet the load succeeds, because the file is opened by the path
    // alone. As the path does not lie in that directory, it is kept in full.
    impl(db).load_materials_db(path, "/nowhere");
    EXPECT_EQ(concrete(db).materials_file_name(), path);
    // The second load goes into the same database. Relative to the parent directory, the kept name
    // has two components: the folder's name and m.db.
    impl(db).load_materials_db(path, folder.path().parent_path().string());
    EXPECT_EQ(concrete(db).materials_file_name(), folder.path().filename().string() + "/m.db");
    // There is one quartz after two loads, so a load replaces the records and does not append to
    // them.
    EXPECT_EQ(impl(db).crystals(), std::vector<std::string>{"quartz"});
}

// ---- files that are missing, and paths that are not regular files ----

// A database with one element, one crystal and both file names set by loading its files.
struct loaded_database {
    // Both files are written from the golden constants, so the fixture does not depend on the save
    // code. The members folder and db are already initialised when this body runs.
    loaded_database() {
        folder.write("e.db", unhex(iron_file));
        const std::string materials = folder.write("m.db", unhex(materials_file));
        impl(db).load_elements_db("e.db", folder.path().string());
        impl(db).load_materials_db(materials, folder.path().string());
    }
    // For operations refused before they touch anything. A load that fails later has emptied its
    // part, so its test checks the names only.
    void expect_contents_kept() const {
        EXPECT_EQ(implementation_access::get(impl(db).element("Fe"))->Z(), 26);
        EXPECT_EQ(impl(db).crystals(), std::vector<std::string>{"quartz"});
        expect_names_kept();
    }
    void expect_names_kept() const {
        EXPECT_EQ(concrete(db).elements_file_name(), "e.db");
        EXPECT_EQ(concrete(db).materials_file_name(), "m.db");
    }
    temporary_folder folder;
    mdb_t db = new_database();
};

// The first item of either file is the 4-byte version of the database type. An absent file
// therefore reports the same as an empty one: the load does not stop at opening but at this read.
const std::string no_bytes = "Failed to read 4 bytes from input stream! Read 0";

TEST(database_files, that_are_missing_fail_at_the_first_read_after_emptying) {
    loaded_database loaded;
    const std::string dir = loaded.folder.path().string();
    // Only the element table is emptied by this load. The crystals are still there until the
    // materials load further down fails in the same way and empties the records.
    EXPECT_EQ(message_of([&] { impl(loaded.db).load_elements_db("absent.db", dir); }),
              "Error while loading elements database: " + no_bytes);
    EXPECT_THROW(impl(loaded.db).element("Fe"), std::out_of_range);
    EXPECT_EQ(impl(loaded.db).crystals(), std::vector<std::string>{"quartz"});
    EXPECT_EQ(message_of([&] { impl(loaded.db).load_materials_db(dir + "/absent.db", dir); }),
              "Error while loading material database: " + no_bytes);
    EXPECT_TRUE(impl(loaded.db).crystals().empty() && impl(loaded.db).amorphs().empty());
    // The names change only when a load succeeds. After both failures the database is empty but
    // still names the files of its last successful loads.
    loaded.expect_names_kept();
}

// Runs the load on a thread of its own. A load still waiting after the limit fails the test,
// and a writer then opens the FIFO so that the load sees its end and the test can finish.
std::string message_within_limit(const std::function<void()>& load, const fs::path& fifo) {
    // Opening a FIFO for reading blocks until a writer opens it, so the load runs on another
    // thread. The lambda may capture by reference because this function waits for the result
    // before it returns.
    std::future<std::string> message = std::async(std::launch::async, [&] { return message_of(load); });
    if (message.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the load waited on " << fifo;
        // With O_NONBLOCK the open fails at once if no reader is waiting, so this thread cannot
        // get stuck in turn. Closing the writer again gives the reader its end of file.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // This waits without limit, which is why a blocked load has to be released above before this
    // point.
    return message.get();
}

struct refusal_case {
    const char* name;
    const char* directory;  // null: the test's folder
    const char* file;       // in that directory; empty: the directory itself
};

// Each kind would go wrong differently if it were opened and read: the FIFO blocks, the null
// device looks like an empty file, and the random device never ends. All must be refused by kind,
// before any read.
const refusal_case refusal_cases[] = {
    {"a_fifo", nullptr, "fifo"},
    {"a_directory", nullptr, ""},
    {"a_device", "/dev", "null"},
    {"an_endless_device", "/dev", "urandom"},
};

class database_file_refusals : public testing::TestWithParam<refusal_case> {};

// Refused before anything is emptied: contents and names stay.
TEST_P(database_file_refusals, leave_the_database_as_it_was) {
    const refusal_case& c = GetParam();
    loaded_database loaded;
    const fs::path fifo = loaded.folder.path() / "fifo";
    // The FIFO is made in every case, since message_within_limit names it and opens it for writing
    // if a load hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = c.directory ? c.directory : loaded.folder.path().string();
    // With an empty file name the path ends in a slash, and the messages expected below include
    // it.
    const std::string path = dir + "/" + c.file;
    // The elements load joins directory and name itself, while the materials load gets the joined
    // path. Both must report the same path.
    EXPECT_EQ(message_within_limit([&] { impl(loaded.db).load_elements_db(c.file, dir); }, fifo),
              "Error while loading elements database: Path is not a regular file: " + path);
    EXPECT_EQ(message_within_limit([&] { impl(loaded.db).load_materials_db(path, dir); }, fifo),
              "Error while loading material database: Path is not a regular file: " + path);
    // A path of the wrong kind is recognised before the tables are emptied. An absent file passes
    // that check and fails only afterwards, with the tables already empty.
    loaded.expect_contents_kept();
}

INSTANTIATE_TEST_SUITE_P(cases, database_file_refusals, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<refusal_case>& info) { return info.param.name; });

// ---- crafted files ----

const std::string huge = "0000000000000040";  // 2^62

// An element record with no masses, no x-ray factor and no factor tables; `first` when it is
// the first element record and the first factor handle of its file.
std::string bare_element(const std::string& name, const std::string& Z, bool first, std::uint32_t id) {
    // The first record of a file carries three versions: of the element handle, of the handler's
    // class and of the factor handle. Later records leave them out, because the archive expects
    // each only once. The id must be new within the file, and Z is passed as eight hex digits,
    // lowest byte first, so 1a000000 is 26.
    return (first ? version0 : "") + first_occurrence(id) + text("element_info_handler") + (first ? version0 : "") +
           text(name) + text(name) + Z + "0000000000000000" + (first ? version0 : "") + null_pointer +
           "0000000000000000" + "0000000000000000";
}

// The table is used for both kinds of file; each test puts the prefix of its own load before the
// error.
struct crafted_case {
    const char* name;
    std::string bytes;
    std::string error;  // after "Error while loading elements database: "; empty: loads
};

// A count of 2^62 must not lead to an allocation of that size, which would fail with another
// error. The expected texts show that reading goes on to the next item and stops there: 8 bytes
// for a key's length, 4 bytes for a mass number. For the truncated file, two hex digits less are
// one byte less, so the final 8-byte count finds 7. A handler name that is registered but belongs
// to a factor is refused by its interface.
const crafted_case crafted_elements[] = {
    {"huge_entry_count", version0 + huge, "Failed to read 8 bytes from input stream! Read 0"},
    {"huge_key_length", version0 + "0100000000000000" + huge,
     "Failed to read 4611686018427387904 bytes from input stream! Read 0"},
    {"huge_mass_count", version0 + "0100000000000000" + text("Fe") + version0 + first_occurrence(1) +
                            text("element_info_handler") + version0 + text("Iron") + text("Fe") + "1a000000" + huge,
     "Failed to read 4 bytes from input stream! Read 0"},
    {"truncated_last_count", iron_file.substr(0, iron_file.size() - 2), "Failed to read 8 bytes from input stream! Read 7"},
    {"unregistered_handler", version0 + "0100000000000000" + text("Fe") + version0 + first_occurrence(1) +
                                 text("no_such_handler"),
     "bad_function_call"},
    {"factor_in_place_of_an_element", version0 + "0100000000000000" + text("Fe") + version0 + first_occurrence(1) +
                                          text("xsf_handler"),
     std::string("Handler 'xsf_handler' does not implement the interface being read (") +
         typeid(abc_element_info_i).name() + ")"},
    {"key_met_twice", version0 + "0200000000000000" + text("Fe") + bare_element("Fe", "1a000000", true, 1) +
                          text("Fe") + bare_element("Co", "1b000000", false, 2),
     ""},
};

class crafted_elements_file : public testing::TestWithParam<crafted_case> {};

TEST_P(crafted_elements_file, loads_or_fails_with_a_clear_error) {
    const crafted_case& c = GetParam();
    const temporary_folder folder;
    folder.write("e.db", unhex(c.bytes));
    const mdb_t db = new_database();
    // message_of returns "no error" when nothing is thrown, which is what the loading case
    // compares with below.
    const std::string message = message_of([&] { impl(db).load_elements_db("e.db", folder.path().string()); });
    if (!c.error.empty()) {
        EXPECT_EQ(message, "Error while loading elements database: " + c.error);
        // The database was new, so an empty name shows that the failed load did not set one.
        EXPECT_EQ(concrete(db).elements_file_name(), "");
        return;
    }
    EXPECT_EQ(message, "no error");
    // Both entries have the key Fe, the first with Z 26 and the second with Z 27. A repeated key
    // is read in full but does not replace the entry already there.
    EXPECT_EQ(implementation_access::get(impl(db).element("Fe"))->Z(), 26) << "the first entry stays";
}

INSTANTIATE_TEST_SUITE_P(cases, crafted_elements_file, testing::ValuesIn(crafted_elements),
                         [](const testing::TestParamInfo<crafted_case>& info) { return info.param.name; });

// An entry without record loads; what needs the record then fails clearly.
TEST(crafted_elements_file, with_an_empty_record_makes_its_queries_fail) {
    const temporary_folder folder;
    // The entry has a key and the version of its handle, then the null mark in place of an object
    // number, so no handler name follows.
    folder.write("e.db", unhex(version0 + "0100000000000000" + text("Fe") + version0 + null_pointer));
    const mdb_t db = new_database();
    impl(db).load_elements_db("e.db", folder.path().string());
    // The lookup itself succeeds and returns a handle without implementation, so callers can meet
    // an empty handle for a key that exists.
    EXPECT_EQ(implementation_access::get(impl(db).element("Fe")), nullptr);
    const std::string empty = ": attempt to call method of class with empty implementation";
    // The mass query passes the error on as it is. The two scattering factor queries below,
    // without and with a q, put the element's name before it, and each names the method that met
    // the empty handle.
    EXPECT_EQ(message_of([&] { impl(db).mass(constituent("Fe", 0, 0)); }),
              "tavrel/scattering/mdb/mdb.hpp:0: mass" + empty);
    EXPECT_EQ(message_of([&] { impl(db).scattering_factor(constituent("Fe", 0, 0), tavrel::framework::source(1, "A", 0)); }),
              "Error while calculating scattering factor for 'Fe': tavrel/scattering/mdb/element_db.hpp:0: "
              "scattering_factor" + empty);
    EXPECT_EQ(message_of([&] { impl(db).scattering_factor(constituent("Fe", 0, 0), 1.0, tavrel::framework::source(1, "A", 0)); }),
              "Error while calculating scattering factor for 'Fe': tavrel/scattering/mdb/element_db.hpp:0: xsfq" + empty);
}

// Glass as the first object of its file. The version of the record handle is not included, so
// whoever uses this writes it first.
const std::string glass_handle =
    first_occurrence(1) + text("amorphous_record_handler") + version0 + first_glass_payload;

// A huge record count fails at 4 bytes, the version of the first record's handle; a huge name
// count fails at 8, the length of the first name. The cell is cut after its first number: the
// search finds where 4.9 first occurs and keeps its 16 hex digits, so the next read finds nothing.
// The last case has one crystal name for no record, three amorph names for two positions, the
// second of them null, and one alloy name for no record.
const crafted_case crafted_materials[] = {
    {"huge_record_count", version0 + huge, no_bytes},
    {"huge_name_count", version0 + "0000000000000000" "0000000000000000" "0000000000000000" + huge,
     "Failed to read 8 bytes from input stream! Read 0"},
    {"huge_name_length", version0 + "0000000000000000" "0000000000000000" "0000000000000000" "0100000000000000" + huge,
     "Failed to read 4611686018427387904 bytes from input stream! Read 0"},
    {"truncated_in_the_cell", materials_file.substr(0, materials_file.find("9a99999999991340") + 16),
     "Failed to read 8 bytes from input stream! Read 0"},
    {"truncated_last_count", materials_file.substr(0, materials_file.size() - 2),
     "Failed to read 8 bytes from input stream! Read 7"},
    // Name lists longer than the record lists, and a record position without record.
    {"long_name_lists", version0 + "0000000000000000" + "0200000000000000" + version0 + glass_handle + null_pointer +
                            "0000000000000000" + "0100000000000000" + text("quartz") + "0300000000000000" +
                            text("glass") + text("empty") + text("silica") + "0100000000000000" + text("steel"),
     ""},
};

class crafted_materials_file : public testing::TestWithParam<crafted_case> {};

TEST_P(crafted_materials_file, loads_or_fails_with_a_clear_error) {
    const crafted_case& c = GetParam();
    const temporary_folder folder;
    const std::string path = folder.write("m.db", unhex(c.bytes));
    const mdb_t db = new_database();
    const std::string message = message_of([&] { impl(db).load_materials_db(path, folder.path().string()); });
    if (!c.error.empty()) {
        EXPECT_EQ(message, "Error while loading material database: " + c.error);
        EXPECT_EQ(concrete(db).materials_file_name(), "");
        return;
    }
    EXPECT_EQ(message, "no error");
    // The listings come from the stored names, whether or not a record stands behind them.
    EXPECT_EQ(impl(db).crystals(), std::vector<std::string>{"quartz"});
    EXPECT_EQ(impl(db).amorphs(), (std::vector<std::string>{"glass", "empty", "silica"}));
    EXPECT_EQ(impl(db).alloys(), std::vector<std::string>{"steel"});
    // Glass is the first name and the first record of its list, so this position resolves even
    // though the lists differ in length.
    EXPECT_EQ(implementation_access::get(impl(db).record("glass", RecordType::amorphous))->density(), 2.2);
    // These names are listed but lead to no record: quartz, silica and steel lie past the end of
    // their record lists, and the position of empty holds a null handle. Looking them up gives the
    // error for an unknown name rather than an empty handle or a read past the end.
    for (const auto& [name, kind] : std::vector<std::pair<std::string, RecordType>>{
             {"quartz", RecordType::crystal}, {"empty", RecordType::amorphous},
             {"silica", RecordType::amorphous}, {"steel", RecordType::alloy}})
        EXPECT_EQ(message_of([&] { impl(db).record(name, kind); }), "Material record not found: " + name);
}

INSTANTIATE_TEST_SUITE_P(cases, crafted_materials_file, testing::ValuesIn(crafted_materials),
                         [](const testing::TestParamInfo<crafted_case>& info) { return info.param.name; });

// ---- saves ----

TEST(database_files, saved_into_a_missing_directory_fail_with_their_messages) {
    const temporary_folder folder;
    const mdb_t db = filled_database();
    const std::string path = (folder.path() / "missing" / "x.db").string();
    // The two saves notice the missing directory at different points. The elements save reports
    // that the file cannot be opened; the materials save fails at its first write, the 4-byte
    // version.
    EXPECT_EQ(message_of([&] { impl(db).save_elements_db(path); }),
              "Error while saving elements database: cannot open file for writing: " + path);
    EXPECT_EQ(message_of([&] { impl(db).save_materials_db(path); }),
              "Error while saving material database: Failed to write 4 bytes to output stream! Wrote 0");
    // Neither the directory nor a temporary file has been created by the attempts.
    EXPECT_TRUE(folder_entries(folder.path()).empty());
}

// A record that no handler name stands for: the materials file cannot hold it.
class unregistered_alloy : public abc_record_h<record_t> {
public:
    unregistered_alloy() : abc_record_h("steel", 7.9, {}) {}
    unregistered_alloy* do_clone() const override { return new unregistered_alloy(*this); }
    RecordType type() const override { return RecordType::alloy; }
    unitcell_record_t unitcell() const override { return {}; }
};

// ... nor an element file a factor of that kind.
class unregistered_factor : public tavrel::scattering::mdb::abc_sf_i {
public:
    unregistered_factor* do_clone() const override { return new unregistered_factor(*this); }
    std::complex<double> operator()(double) const override { return {}; }
    // Empty bodies are enough, because looking up the handler name fails before the factor's own
    // fields would be written.
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}
};

std::string not_registered(const std::type_info& type) {
    // The name that type_info gives depends on the compiler, so the expected message is built from
    // it and not spelled out.
    return std::string("serializing failed: type has not been found for ") + type.name();
}

// The previous file stays byte for byte, no temporary file is left, the names stay.
TEST(database_files, that_fail_to_save_keep_the_previous_file) {
    loaded_database loaded;
    const std::string elements = (loaded.folder.path() / "e.db").string();
    const std::string materials = (loaded.folder.path() / "m.db").string();
    auto cobalt = std::make_unique<element_info>("Cobalt", "Co", 27);
    cobalt->set_xsf(sf_t(std::make_unique<unregistered_factor>()));
    // The table now holds Fe, which can be saved, beside Co, which cannot, so the save fails
    // because of a single entry.
    impl(loaded.db).add_element("Co", element_info_t(std::move(cobalt)));
    // Alloys come after crystals and amorphs in the file, so quartz and glass have already gone
    // through the archive when this record stops the save.
    impl(loaded.db).add_record(record_t(std::make_unique<unregistered_alloy>()));

    EXPECT_EQ(message_of([&] { impl(loaded.db).save_elements_db(elements); }),
              "Error while saving elements database: " + not_registered(typeid(unregistered_factor)));
    EXPECT_EQ(message_of([&] { impl(loaded.db).save_materials_db(materials); }),
              "Error while saving material database: " + not_registered(typeid(unregistered_alloy)));
    // Writing straight into the target would have left it cut short here, since the failure comes
    // in the middle of the contents.
    EXPECT_EQ(hex(bytes_of(elements)), iron_file);
    EXPECT_EQ(hex(bytes_of(materials)), materials_file);
    EXPECT_EQ(folder_entries(loaded.folder.path()), (std::vector<std::string>{"e.db", "m.db"}));
    loaded.expect_names_kept();
}

mode_t mode_of(const std::string& path) {
    struct stat status;
    // The mask drops the file type and keeps the permission bits with set-id and sticky. A path
    // that cannot be examined gives 0, which matches none of the modes expected here.
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(database_files, replaced_keep_their_mode_and_new_ones_get_the_umask) {
    const temporary_folder folder;
    const mdb_t db = filled_database();
    const std::string replaced = folder.write("old.db", "old contents");
    ASSERT_EQ(::chmod(replaced.c_str(), 0600), 0);
    const std::string created = (folder.path() / "new.db").string();
    // The umask belongs to the whole process, so it is set only around the two saves and put back
    // before the checks.
    const mode_t saved_umask = ::umask(027);
    impl(db).save_elements_db(replaced);
    impl(db).save_materials_db(created);
    ::umask(saved_umask);
    // A new file would have got 0640 under this umask, so 0600 can only have been carried over
    // from the file that was replaced.
    EXPECT_EQ(mode_of(replaced), 0600u);
    EXPECT_EQ(mode_of(created), 0640u);  // 0666 less 027
    EXPECT_EQ(hex(bytes_of(replaced)), iron_file);
    EXPECT_EQ(hex(bytes_of(created)), materials_file);
    EXPECT_EQ(folder_entries(folder.path()), (std::vector<std::string>{"new.db", "old.db"}));
}

// A file its owner made read-only is not replaced by a save of someone else's, although the
// folder would let a new file be renamed over it: the save fails as an in-place write would.
// Run as root, the saves run in a child process under the unprivileged user 65534.
TEST(database_files, that_the_caller_may_not_write_are_left_alone) {
    const temporary_folder folder;
    // Anyone may create files in the folder, so the read-only mode of the file itself is the only
    // thing left that can stop the save.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    const std::string path = folder.write("read_only.db", "old contents");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const mdb_t db = filled_database();
    const auto both_saves = [&] {
        return message_of([&] { impl(db).save_elements_db(path); }) + "\n" +
               message_of([&] { impl(db).save_materials_db(path); });
    };
    std::string messages;
    // Permission bits do not hold root back, so as root the saves would succeed and the test would
    // show nothing.
    if (::geteuid() != 0) {
        messages = both_saves();
    } else {
        // The child works on its own copy of memory, so its messages have to come back to the
        // parent through a pipe.
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            // The group must be changed first: once the user id is dropped, the process no longer
            // has the right to change its group. The exit codes tell the steps apart, 2 for this
            // one and 3 for an incomplete write. The child leaves with _exit, so it runs no
            // destructors or exit handlers of the test program it was copied from.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const std::string text = both_saves();
            const bool written = ::write(channel[1], text.data(), text.size()) == ssize_t(text.size());
            ::_exit(written ? 0 : 3);
        }
        ::close(channel[1]);
        char buffer[512];
        // The read returns 0 only when no write end is open any more, hence the parent's own was
        // closed before this loop. Reading comes before waiting, so the child cannot block on a
        // full pipe while the parent waits for it.
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) messages.append(buffer, size_t(got));
        ::close(channel[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that was killed by a signal or left with 2 or 3 ends the test here, before its
        // messages are judged.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(messages, "Error while saving elements database: cannot open file for writing: " + path +
                            "\nError while saving material database: Failed to write 4 bytes to output stream! Wrote 0");
    EXPECT_EQ(bytes_of(path), "old contents");
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"read_only.db"});
}

// A link is written through: it stays a link, and its target takes the new contents.
TEST(database_files, written_through_a_symbolic_link_keep_the_link) {
    const temporary_folder folder;
    const std::string target = folder.write("target.db", "old contents");
    const fs::path link = folder.path() / "link.db";
    fs::create_symlink(target, link);
    // Renaming a new file over the path as given would put a regular file in the place of the
    // link, so the save has to work on the file the link leads to.
    impl(filled_database()).save_materials_db(link.string());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(hex(bytes_of(target)), materials_file);
    EXPECT_EQ(folder_entries(folder.path()), (std::vector<std::string>{"link.db", "target.db"}));
}

// Where no file can be made beside the target (here its name has no room left for a suffix),
// the target itself is written.
TEST(database_files, are_written_in_place_where_no_file_can_be_made_beside_them) {
    const temporary_folder folder;
    // Linux file systems commonly allow names of 255 bytes, so 250 is valid for the target itself
    // but leaves just five for a suffix.
    const std::string path = (folder.path() / std::string(250, 'e')).string();
    impl(filled_database()).save_elements_db(path);
    EXPECT_EQ(hex(bytes_of(path)), iron_file);
    // One entry means that the target was written directly and nothing was left beside it.
    EXPECT_EQ(folder_entries(folder.path()).size(), 1u);
}

// Bytes that never reach the disk are a failed save, not a success.
TEST(database_files, whose_bytes_cannot_be_flushed_fail_to_save) {
    const mdb_t db = filled_database();
    // On Linux this device can be opened, but every write to it fails as if the disk were full.
    // Small contents may sit in a buffer until they are flushed, so the failure shows only if the
    // flush is checked too. Here both saves give the same kind of message, unlike in a missing
    // directory.
    EXPECT_EQ(message_of([&] { impl(db).save_elements_db("/dev/full"); }),
              "Error while saving elements database: cannot write file: /dev/full");
    EXPECT_EQ(message_of([&] { impl(db).save_materials_db("/dev/full"); }),
              "Error while saving material database: cannot write file: /dev/full");
}

// The kept names say which files were loaded, and a session stores them to find those files again.
// A save to another path is a copy and must not redirect the session.
TEST(database_files, saves_change_no_file_name) {
    loaded_database loaded;
    impl(loaded.db).save_elements_db((loaded.folder.path() / "other_e.db").string());
    impl(loaded.db).save_materials_db((loaded.folder.path() / "other_m.db").string());
    loaded.expect_names_kept();
}

// ---- the session payload ----

// The database as a session stores it: its handle record with the framework's handler name,
// then the materials file name and the elements file name.
TEST(database_session, payload_is_the_two_file_names) {
    loaded_database loaded;
    const std::string bytes = handle_bytes(loaded.db);
    // The materials name stands before the elements name, although the files are read back in the
    // opposite order. No element or record is in the payload, so a session can be read only where
    // both files exist.
    EXPECT_EQ(hex(bytes), version0 + first_occurrence(1) + text("mdb_handler") + version0 + text("m.db") + text("e.db"));
}

// Reads a session archive whose base directory is dir into a new database handle.
mdb_t read_session(const std::string& bytes, const std::string& dir) {
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in, dir);
    // The handle starts without an implementation; loading makes one from the handler name in the
    // bytes and lets it read its payload, which loads the files from the archive's base directory.
    mdb_t db;
    tavrel::serialization::load_entity_handle(archive, db);
    return db;
}

TEST(database_session, round_trip_reloads_both_files_from_the_session_directory) {
    loaded_database loaded;
    const mdb_t db = read_session(handle_bytes(loaded.db), loaded.folder.path().string());
    // The checks below dereference the implementation, so an empty handle must end the test here.
    ASSERT_NE(implementation_access::get(db), nullptr);
    EXPECT_EQ(concrete(db).elements_file_name(), "e.db");
    EXPECT_EQ(concrete(db).materials_file_name(), "m.db");
    EXPECT_EQ(implementation_access::get(impl(db).element("Fe"))->Z(), 26);
    EXPECT_EQ(impl(db).crystals(), std::vector<std::string>{"quartz"});
    EXPECT_EQ(impl(db).amorphs(), std::vector<std::string>{"glass"});
}

// The payload read straight into a database, so that what a failed reload leaves can be seen.
struct session_load {
    // Failures are caught and kept as text, so the object is constructed in any case and its
    // database can be inspected. A handle passed as the last argument refers to the caller's
    // database, which is then the one that is reloaded.
    session_load(const std::string& materials, const std::string& elements, const std::string& dir,
                 mdb_t into = new_database())
        : db(std::move(into)) {
        std::istringstream in(unhex(text(materials) + text(elements)));
        cereal::BinaryInputArchive archive(in, dir);
        // The bytes hold the two names alone, without handle, handler name or versions, so the
        // implementation is loaded directly and told version 0.
        message = message_of([&] { implementation_access::get(db)->load(archive, 0); });
    }
    mdb_t db;
    std::string message;
};

TEST(database_session, takes_an_absolute_materials_name_as_it_is) {
    loaded_database loaded;
    const std::string absolute = (loaded.folder.path() / "m.db").string();
    // A relative materials name is looked for in the session's directory, while an absolute one is
    // opened as it stands. The load then shortens it by the usual rule, so m.db replaces it.
    const session_load session(absolute, "e.db", loaded.folder.path().string());
    EXPECT_EQ(session.message, "no error");
    EXPECT_EQ(concrete(session.db).materials_file_name(), "m.db");  // stored again by the name rule
    EXPECT_EQ(impl(session.db).crystals(), std::vector<std::string>{"quartz"});
}

TEST(database_session, without_a_materials_name_reads_only_the_elements_file) {
    loaded_database loaded;
    // An empty materials name means that there is no such file, and the load skips it. The
    // elements name has no such meaning: that file is read whatever its name.
    const session_load session("", "e.db", loaded.folder.path().string());
    EXPECT_EQ(session.message, "no error");
    EXPECT_EQ(implementation_access::get(impl(session.db).element("Fe"))->Z(), 26);
    EXPECT_TRUE(impl(session.db).crystals().empty());
    EXPECT_EQ(concrete(session.db).materials_file_name(), "");
}

// An empty elements name names the session's directory, which is refused and leaves the table
// as it was; the names are taken over all the same, and the materials file is not read.
TEST(database_session, with_an_empty_elements_name_fails_and_keeps_the_names) {
    loaded_database loaded;
    const std::string dir = loaded.folder.path().string();
    // The joined path is the directory with a slash and nothing after it. It is refused before the
    // element table is emptied, and the error ends the load before the materials are reached, so
    // Fe and quartz both stay. That other.db does not exist is never reported.
    const session_load session("other.db", "", dir, loaded.db);
    EXPECT_EQ(session.message, "Error while loading elements database: Path is not a regular file: " + dir + "/");
    EXPECT_EQ(concrete(loaded.db).materials_file_name(), "other.db");
    EXPECT_EQ(concrete(loaded.db).elements_file_name(), "");
    EXPECT_EQ(implementation_access::get(impl(loaded.db).element("Fe"))->Z(), 26);
    EXPECT_EQ(impl(loaded.db).crystals(), std::vector<std::string>{"quartz"});
}

TEST(database_session, whose_files_are_missing_fails_and_keeps_the_names) {
    const temporary_folder folder;
    // The names are taken from the payload before any file is opened, so they survive the failure
    // and a later save of the session would still name both files. The error speaks of the
    // elements, which are read first.
    const session_load session("m.db", "e.db", folder.path().string());
    EXPECT_EQ(session.message, "Error while loading elements database: " + no_bytes);
    EXPECT_EQ(concrete(session.db).materials_file_name(), "m.db");
    EXPECT_EQ(concrete(session.db).elements_file_name(), "e.db");
}

TEST(database_session, of_a_missing_materials_file_fails_after_the_elements) {
    loaded_database loaded;
    const session_load session("absent.db", "e.db", loaded.folder.path().string());
    EXPECT_EQ(session.message, "Error while loading material database: " + no_bytes);
    // The elements loaded before the failure are not taken back, so the database is left with its
    // element table filled and no records.
    EXPECT_EQ(implementation_access::get(impl(session.db).element("Fe"))->Z(), 26);
    EXPECT_EQ(concrete(session.db).materials_file_name(), "absent.db");
}

}  // namespace
