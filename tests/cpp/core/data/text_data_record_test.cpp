/*
 * Saves data sets that read a text file, alters either the bytes or the file on disk, then loads
 * the bytes and checks the state that results. The record carries the settings, the mask and the
 * number of coordinates per point, but no points, so loading reads the file again and what it
 * finds decides the outcome. A successful read replaces the stored mask with an all-true one,
 * while a failed read leaves the mask in place beside zero points. The byte edits rely on "Coord
 * Scale" being the last setting before the mask, so a setting added after it would change what
 * they cut.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/data/record_fixtures.hpp"
#include "core/data/text_data_fixtures.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/serialization/array_records.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace {

using namespace tavrel_test;
using tavrel::core::data::abc_data_i;
using tavrel::serialization::load_entity_handle;
using tavrel::serialization::save_handle;
using values = std::vector<double>;

const char* const curve = "# q  I\n0.1 4\n0.2 9\n0.3 16\n";

// What follows the settings in a text-file record, as a fresh archive writes it.
std::string record_tail(const array_t<bool>& mask, std::uint64_t num_of_variables) {
    return written([&](cereal::BinaryOutputArchive& archive) {
        tavrel::save_bool_array(archive, mask);
        archive(num_of_variables);
    });
}

// Puts another setting in place of the data set's setting with the same label, as a crafted or
// older session could hold it.
void replace_setting(data_t& data, const setting_t& replacement) {
    const std::string label = impl_of(const_cast<setting_t&>(replacement)).label();
    impl_of(data).iterate_settings(
        [&](setting_t& setting) {
            // Assigning through the reference swaps the data set's handle for the replacement,
            // bounds included. Setting a value with change() would instead run the checks of the
            // setting already there.
            if (impl_of(setting).label() == label) setting = replacement;
        },
        0);
}

// The record that a writer of class version 0 made: the same, without "Coord Scale".
std::string as_version_zero(std::string bytes, std::size_t tail_size) {
    const std::string handler = text_record("text_data_handler");
    // The four bytes after the handler's name record are the class version, low byte first.
    // Clearing them makes the loader take the record as version 0.
    const std::size_t version_at = bytes.find(handler) + handler.size();
    EXPECT_EQ(bytes.substr(version_at, 4), std::string("\x01\0\0\0", 4));
    bytes.replace(version_at, 4, std::string(4, '\0'));
    // Its setting handle record is the pointer record alone: the handle's version came with "Name".
    const std::size_t scale_at = bytes.find(text_record("bound_setting_double_handler")) - 4;
    // Cuts from the pointer id, four bytes before the handler name, up to the tail. With 1000
    // bytes, a tail of 40 and scale_at at 900, it erases 60 bytes and the tail moves to 900. This
    // needs "Coord Scale" to be the first setting with that handler as well as the last setting.
    return bytes.erase(scale_at, bytes.size() - tail_size - scale_at);
}

class text_data_record : public text_files {
protected:
    void SetUp() override {
        text_files::SetUp();
        m_path = write("data.txt", curve);
    }

    // Column 0 is named twice, which gives two equal coordinates per point and a count of 2 in the
    // record. The mask is set last because its three entries must match the points already read;
    // it keeps 0.1 and 0.3.
    data_t masked_curve() {
        data_t data = tavrel::text_file_data(m_path, " ", 0, "#", "0,0", 1, -1, -1, "curve", "three points", false);
        impl_of(data).set_mask(make_array<bool>({true, false, true}));
        return data;
    }

    std::string m_path;
};

TEST_F(text_data_record, holds_the_settings_in_table_order_then_mask_and_coordinates_per_point) {
    const std::string bytes = handle_bytes(masked_curve());
    // Handle version, first pointer id, handler name, the type's version 1, the interface's 0.
    const std::string head = std::string("\0\0\0\0\x01\0\0\x80", 8) + text_record("text_data_handler") +
                             std::string("\x01\0\0\0\0\0\0\0", 8);
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    const std::string tail = record_tail(make_array<bool>({true, false, true}), 2);
    ASSERT_GT(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);

    // Each search starts where the previous label was found, so a label written earlier than its
    // place in the table is not found and fails the test.
    std::size_t at = 0;
    for (const char* label : {"Name", "Notes", "File Path", "Delimiter", "Skip Rows", "Comments", "Coord Columns",
                              "Intensity Column", "Errors Column", "Max Rows", "Coord Scale"}) {
        const std::size_t found = bytes.find(text_record(label), at);
        ASSERT_NE(found, std::string::npos) << label;
        at = found;
    }
    // The points are the file's: none of them is written.
    double sixteen = 16.0;
    // 16 is the intensity of the third point, which the mask keeps, so its eight bytes would turn
    // up whether the file's arrays or the masked ones were written.
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(&sixteen), 8)), std::string::npos);
}

TEST_F(text_data_record, round_trip_restores_the_settings_and_reads_the_file_again) {
    // With "%" as the comment prefix the "#" header would be parsed as data, so the one skipped
    // row is what removes it. The limit of two rows leaves 0.1 and 0.2, hence the two-entry mask
    // below.
    data_t original = tavrel::text_file_data(m_path, " ", 1, "%", "0", 1, -1, 2, "curve", "notes", false);
    // This change reads the file and resets the mask, so it has to come before set_mask.
    change(original, "Coord Scale", 10.0);
    impl_of(original).set_mask(make_array<bool>({false, true}));
    const std::string bytes = handle_bytes(original);
    write("data.txt", "# now\n1 1\n2 4\n3 9\n");

    data_t loaded = read_handle<data_t>(bytes);
    const abc_data_i& impl = impl_of(loaded);
    EXPECT_EQ(loaded.name(), "curve");
    EXPECT_EQ(loaded.notes(), "notes");
    for (const char* label : {"File Path", "Delimiter", "Skip Rows", "Comments", "Coord Columns", "Intensity Column",
                              "Errors Column", "Max Rows", "Coord Scale"}) {
        setting_t before = setting_of(original, label);
        setting_t after = setting_of(loaded, label);
        EXPECT_EQ(impl_of(after).get(), impl_of(before).get()) << label;
        EXPECT_EQ(impl_of(after).get_boundaries(), impl_of(before).get_boundaries()) << label;
        EXPECT_NE(after.get_hash_int(), before.get_hash_int()) << label;
    }
    // Read as the file stands now (line 1 skipped, two rows at most), with an all-true mask.
    EXPECT_EQ(impl.last_error(), "");
    // The new file's first two rows times the scale 10 give 10 and 20. The stored mask {false,
    // true} would have left just 20.
    EXPECT_EQ(elements(impl.coordinates()), (values{10, 20}));
    EXPECT_EQ(elements(impl.intensities()), (values{1, 4}));
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, true}));

    // Bound to its loaded settings like a new data set.
    change(loaded, "Max Rows", -1);
    EXPECT_EQ(impl.size(), 3u);
    EXPECT_EQ(impl_of(original).size(), 1u);
}

TEST_F(text_data_record, of_version_zero_gets_the_factory_coord_scale) {
    const array_t<bool> mask = make_array<bool>({true, false, true});
    const std::string bytes = as_version_zero(handle_bytes(masked_curve()), record_tail(mask, 2).size());
    data_t loaded = read_handle<data_t>(bytes);
    EXPECT_EQ(setting_labels(loaded, 0).size(), 11u);
    setting_t scale = setting_of(loaded, "Coord Scale");
    EXPECT_EQ(scale.get<double>(), 1.0);
    EXPECT_EQ(impl_of(scale).get_boundaries(), std::make_pair(setting_value_t(1e-12), setting_value_t(1e12)));
    EXPECT_EQ(impl_of(scale).units(), "");
    EXPECT_FALSE(impl_of(scale).is_readonly());
    // Column 0 appears twice per point at scale 1. The stored mask hid 0.2, which is back because
    // the read on loading succeeded.
    EXPECT_EQ(elements(impl_of(loaded).coordinates()), (values{0.1, 0.1, 0.2, 0.2, 0.3, 0.3}));
    // The new setting is bound like the loaded ones.
    change(loaded, "Coord Scale", 2.0);
    EXPECT_EQ(elements(impl_of(loaded).coordinates()), (values{0.2, 0.2, 0.4, 0.4, 0.6, 0.6}));
}

TEST_F(text_data_record, whose_file_has_gone_keeps_its_mask_while_holding_no_points) {
    const std::string bytes = handle_bytes(masked_curve());
    std::filesystem::remove(m_path);
    data_t loaded = read_handle<data_t>(bytes);
    abc_data_i& impl = impl_of(loaded);
    EXPECT_EQ(impl.last_error(), "File does not exist: " + m_path);
    EXPECT_EQ(impl.size(), 0u);
    EXPECT_EQ(impl.ini_intensities().size(), 0u);
    EXPECT_EQ(impl.ini_coordinates().size(), 0u);
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(impl.num_of_variables(), 2u);

    // Nothing reads through the stored mask: the operations keep no point and tell no one.
    event_counter heard(loaded);
    // The empty arrays passed below match the zero points, so they are accepted although the
    // stored mask has three entries.
    impl.reset_arrays();
    impl.set_ini_intensities(array_t<double>());
    impl.set_ini_errors(array_t<double>());
    EXPECT_EQ(impl.size(), 0u);
    EXPECT_EQ(impl.coordinates().size(), 0u);
    EXPECT_EQ(heard.states, 0);
    EXPECT_EQ(message_of([&] { impl.reset_mask(); }), "operation is not allowed on zero size array");
    EXPECT_EQ(message_of([&] { impl.set_mask(make_array<bool>({true, false, true})); }),
              "Size mismatch for input and output arrays");
    // Saved again, the mask survives for the day the file is back.
    EXPECT_EQ(handle_bytes(loaded).substr(handle_bytes(loaded).size() - record_tail(impl.mask(), 2).size()),
              record_tail(make_array<bool>({true, false, true}), 2));

    write("data.txt", curve);
    // Skip Rows is already 0, and setting the same value still triggers the read. That read
    // succeeds and resets the mask, so the stored {true, false, true} ends here.
    change(loaded, "Skip Rows", 0);
    EXPECT_EQ(impl.last_error(), "");
    EXPECT_EQ(impl.size(), 3u);
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, true, true}));
}

// Settings that a session holds are not checked when it is loaded; the read refuses them.
struct crafted_setting_case {
    const char* what;
    // Takes the folder as an argument because its name exists only once the test runs, after this
    // table is built.
    std::function<setting_t(const std::string& folder)> setting;
    std::string message;  // "@" stands for the folder
};

std::ostream& operator<<(std::ostream& out, const crafted_setting_case& c) { return out << c.what; }

class text_data_crafted_settings : public text_data_record,
                                   public ::testing::WithParamInterface<crafted_setting_case> {};

TEST_P(text_data_crafted_settings, fail_the_read_after_loading_with_a_clear_error) {
    const crafted_setting_case& c = GetParam();
    data_t data = masked_curve();
    replace_setting(data, c.setting(m_folder.string()));
    data_t loaded = read_handle<data_t>(handle_bytes(data));
    std::string message = c.message;
    if (message.find('@') != std::string::npos) message.replace(message.find('@'), 1, m_folder.string());
    EXPECT_EQ(impl_of(loaded).last_error(), message);
    EXPECT_EQ(impl_of(loaded).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    text_data, text_data_crafted_settings,
    ::testing::Values(
        crafted_setting_case{"errors_column_below_minus_one",
                             [](const std::string&) {
                                 return tavrel::bound_setting<int>("Errors Column", -2, -5, 100, "", false);
                             },
                             "Errors column index -2 out of range at line 2 (row has 2 columns)."},
        crafted_setting_case{"fifo_as_file_path",
                             [](const std::string& folder) {
                                 // Opening a pipe for reading blocks until a writer appears, so
                                 // the kind of file has to be checked before it is opened, or this
                                 // case would hang. A plain string setting holds the path because
                                 // it takes any text.
                                 const std::string fifo = folder + "/pipe";
                                 EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                                 return tavrel::setting<std::string>("File Path", fifo, "", false);
                             },
                             "Path is not a regular file: @/pipe"},
        crafted_setting_case{"folder_as_file_path",
                             [](const std::string& folder) {
                                 return tavrel::setting<std::string>("File Path", folder, "", false);
                             },
                             "Path is not a regular file: @"}));

TEST_F(text_data_record, with_an_empty_setting_is_refused) {
    const array_t<bool> mask = make_array<bool>({true, false, true});
    const std::string tail = record_tail(mask, 2);
    std::string bytes = handle_bytes(masked_curve());
    // "Coord Scale" as a null pointer record.
    const std::size_t scale_at = bytes.find(text_record("bound_setting_double_handler")) - 4;
    // The version stays 1, so the loader still expects this setting and finds four zero bytes, the
    // id of a null pointer. That makes the load itself throw, unlike a bad value, which loads and
    // is then kept as a read error.
    bytes.replace(scale_at, bytes.size() - tail.size() - scale_at, std::string(4, '\0'));
    EXPECT_EQ(message_of([&] { read_handle<data_t>(bytes); }), "Text file data record holds an empty setting");
}

TEST_F(text_data_record, truncated_records_fail_cleanly_at_every_length) {
    const std::string bytes = handle_bytes(masked_curve());
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_THROW(read_handle<data_t>(bytes.substr(0, length)), std::exception) << "length " << length;
}

TEST_F(text_data_record, a_data_set_and_its_clone_share_their_settings_again_after_loading) {
    data_t data = masked_curve();
    std::unique_ptr<data_t> clone(data.clone());
    datastack_t stack = tavrel::datastack("stack", "");
    impl_of(stack).add(data_t(data));
    impl_of(stack).add(data_t(*clone));

    // Both data sets go through one archive, which writes a shared setting once and refers to it
    // by id afterwards. That is how the sharing survives the round trip.
    datastack_t loaded = read_handle<datastack_t>(handle_bytes(stack));
    data_t first = impl_of(loaded).data(0);
    data_t second = impl_of(loaded).data(1);
    EXPECT_NE(first.get_hash_int(), second.get_hash_int());
    EXPECT_EQ(setting_of(first, "Skip Rows").get_hash_int(), setting_of(second, "Skip Rows").get_hash_int());
    event_counter heard(loaded);
    change(first, "Skip Rows", 2);
    // Skipping two lines drops the header and the 0.1 row, leaving two points. Each data set reads
    // for itself and tells the stack, so one change gives two state events.
    EXPECT_EQ(impl_of(first).size(), 2u);
    EXPECT_EQ(impl_of(second).size(), 2u);
    EXPECT_EQ(heard.states, 2);
}

}  // namespace
