/*
 * Builds data sets from small text files, changes the data sets or the files, and checks the
 * arrays, masks, errors and notifications that follow. Tests often rewrite the file after a read,
 * so that its new numbers show up exactly when an operation reads again. An accepted setting
 * change or a replaced array leads to a read, while a mask change does not. Failures come at two
 * stages: a setting refuses its value and nothing is read, or the read itself fails and its error
 * is kept in last_error, and also thrown when raise_errors is set. The parameterised tests take
 * their cases from the tables that follow them.
 */
#include "tavrel/core/data/text_data.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/data/text_data_fixtures.hpp"
#include "support/embedded_interpreter.hpp"

namespace {

using namespace tavrel_test;
using tavrel::tavrel_exc;
using tavrel::core::data::abc_data_i;
using tavrel::core::data::text_data_h;
using text_data = text_data_h<data_t>;
using values = std::vector<double>;

// The intensities are squares, so errors derived as their roots are exactly 2, 3 and 4.
const char* const curve = "# q  I\n0.1 4\n0.2 9\n0.3 16\n";
// The third column differs from the roots of the second, so a test can tell errors that were read
// from errors that were derived.
const char* const curve_with_errors = "# q, I, dI\n1,10,0.5\n2,20,0.25\n3,30,0.125\n4,40,1\n";

// Who hears of a data set's changes: a stack holding it and a counting observer bound to it.
class listeners {
public:
    // Members are initialised in declaration order and m_heard listens to m_stack, so m_stack has
    // to be declared before it. Changes made before this object exists are not counted.
    explicit listeners(data_t& data) : m_impl(impl_of(data)), m_stack(holding(data)), m_heard(m_stack) {
        m_python.run(counting_observer);
        m_impl.bind_python_object(m_python["observer"]);
    }
    // The destructor body runs before the members are destroyed, so the observer is unbound while
    // its Python namespace still exists. The data set must outlive this object, since m_impl is a
    // reference to it.
    ~listeners() { m_impl.unbind_python_object(); }
    // A copy would unbind the same observer a second time.
    listeners(const listeners&) = delete;
    listeners& operator=(const listeners&) = delete;

    int stack_states() const { return m_heard.states; }
    long observer_states() { return m_python.integer("observer.states"); }
    long observer_values() { return m_python.integer("observer.values"); }

private:
    // The stack gets a copy of the handle, which refers to the same data set, so changes made
    // through `data` reach the stack. It is static because it runs in the initialiser list, before
    // the object is complete.
    static datastack_t holding(data_t& data) {
        datastack_t stack = tavrel::datastack("stack", "");
        impl_of(stack).add(data_t(data));
        return stack;
    }

    abc_data_i& m_impl;
    datastack_t m_stack;
    event_counter m_heard;
    python_namespace m_python;
};

// ---- the factory ----

struct factory_case {
    const char* what;
    const char* content;
    // A function instead of a finished data set, because the path is known only once the test has
    // its folder, and the factory reads the file at once.
    std::function<data_t(const std::string& path)> make;
    // Flattened point by point: two coordinates per point are listed as first, second, first,
    // second.
    values coordinates;  // working, after the read
    values intensities;
    values errors;
    std::size_t num_of_variables;
    bool has_errors;  // whether ini_errors holds the file's column
};

std::ostream& operator<<(std::ostream& out, const factory_case& c) { return out << c.what; }

class text_data_factory : public text_files, public ::testing::WithParamInterface<factory_case> {};

TEST_P(text_data_factory, reads_the_file_with_its_arguments) {
    const factory_case& c = GetParam();
    const std::string path = write("data.txt", c.content);
    data_t data = c.make(path);
    const abc_data_i& impl = impl_of(data);
    EXPECT_EQ(impl.last_error(), "");
    EXPECT_EQ(elements(impl.coordinates()), c.coordinates);
    EXPECT_EQ(elements(impl.intensities()), c.intensities);
    EXPECT_EQ(elements(impl.errors()), c.errors);
    EXPECT_EQ(impl.num_of_variables(), c.num_of_variables);
    EXPECT_EQ(data.num_of_variables(), c.num_of_variables);
    EXPECT_EQ(impl.coordinates().rows(), c.intensities.size());
    EXPECT_EQ(impl.coordinates().cols(), c.num_of_variables);
    EXPECT_EQ(elements(impl.mask()), std::vector<bool>(c.intensities.size(), true));
    // Derived errors appear in errors() alone; ini_errors stays empty unless a column of the file
    // supplied them.
    EXPECT_EQ(impl.ini_errors().size(), c.has_errors ? c.intensities.size() : 0u);
    EXPECT_EQ(data.name(), "curve");
    EXPECT_EQ(data.notes(), "measured");
}

INSTANTIATE_TEST_SUITE_P(
    text_data, text_data_factory,
    ::testing::Values(
        factory_case{"short_form_two_columns_derived_errors", curve,
                     [](const std::string& path) { return tavrel::text_file_data(path, "curve", "measured", false); },
                     {0.1, 0.2, 0.3}, {4, 9, 16}, {2, 3, 4}, 1, false},
        factory_case{"comma_separated_with_error_column", curve_with_errors,
                     [](const std::string& path) {
                         return tavrel::text_file_data(path, ",", 0, "#", "0", 1, 2, -1, "curve", "measured", true);
                     },
                     {1, 2, 3, 4}, {10, 20, 30, 40}, {0.5, 0.25, 0.125, 1}, 1, true},
        factory_case{"skip_rows_and_max_rows", curve_with_errors,
                     [](const std::string& path) {
                         // Skipping counts lines of the file, comments included, so the header and
                         // the row of 1 go and the next two rows are read. The file has an error
                         // column, but -1 leaves it unused and the errors become square roots.
                         return tavrel::text_file_data(path, ",", 2, "#", "0", 1, -1, 2, "curve", "measured", true);
                     },
                     {2, 3}, {20, 30}, {std::sqrt(20.0), std::sqrt(30.0)}, 1, false},
        factory_case{"two_coordinates_per_point", curve_with_errors,
                     [](const std::string& path) {
                         // The space in "0, 2" is accepted. Columns 0 and 2 are interleaved, so
                         // the first point is (1, 0.5).
                         return tavrel::text_file_data(path, ",", 0, "#", "0, 2", 1, -1, -1, "curve", "measured", true);
                     },
                     {1, 0.5, 2, 0.25, 3, 0.125, 4, 1}, {10, 20, 30, 40}, {std::sqrt(10.0), std::sqrt(20.0),
                                                                            std::sqrt(30.0), std::sqrt(40.0)},
                     2, false},
        factory_case{"no_comment_prefix", "5 -9\n6 25\n",
                     [](const std::string& path) {
                         // An empty prefix must not match every line as a comment. The derived
                         // error keeps the sign of the intensity, so -9 gives -3 instead of the
                         // root of a negative number.
                         return tavrel::text_file_data(path, " ", 0, "", "0", 1, -1, -1, "curve", "measured", true);
                     },
                     {5, 6}, {-9, 25}, {-3, 5}, 1, false}));

TEST_F(text_files, factory_settings_hold_the_arguments_and_are_walked_in_table_order) {
    const std::string path = write("data.txt", curve_with_errors);
    // Under "%" the "#" header is not a comment, so the one skipped row is what keeps it from
    // being parsed.
    data_t data = tavrel::text_file_data(path, ",", 1, "%", "0,0", 2, -1, 3, "curve", "", false);
    EXPECT_EQ(setting_labels(data, 0),
              (std::vector<std::string>{"Name", "Notes", "File Path", "Delimiter", "Skip Rows", "Comments",
                                        "Coord Columns", "Intensity Column", "Errors Column", "Max Rows",
                                        "Coord Scale"}));

    struct expected_setting {
        const char* label;
        setting_value_t value;
        setting_value_t min;  // a boolean: no bounds
        setting_value_t max;
    };
    // The lower bound of -1 leaves room for "no errors column" and "no row limit". Intensity
    // Column has no such value and starts at 0.
    const expected_setting table[] = {
        {"File Path", path, false, false},
        {"Delimiter", std::string(","), false, false},
        {"Skip Rows", 1, 0, 2147483647},
        {"Comments", std::string("%"), false, false},
        {"Coord Columns", std::string("0,0"), false, false},
        {"Intensity Column", 2, 0, 100},
        {"Errors Column", -1, -1, 100},
        {"Max Rows", 3, -1, 2147483647},
        {"Coord Scale", 1.0, 1e-12, 1e12},
    };
    for (const expected_setting& row : table) {
        setting_t setting = setting_of(data, row.label);
        const auto& impl = impl_of(setting);
        EXPECT_EQ(impl.get(), row.value) << row.label;
        EXPECT_EQ(impl.get_boundaries(), std::make_pair(row.min, row.max)) << row.label;
        EXPECT_EQ(impl.units(), "") << row.label;
        EXPECT_FALSE(impl.is_readonly()) << row.label;
    }
    // The file-path kind checks its values; a plain string setting would take any.
    setting_t file_path = setting_of(data, "File Path");
    EXPECT_EQ(message_of([&] { file_path.set_string((m_folder / "gone.txt").string(), false); }),
              "File does not exist: " + (m_folder / "gone.txt").string());
}

// ---- what the factory refuses, and which of several bad arguments it names ----

struct refusal_case {
    const char* what;
    bool missing_file;
    int skiprows;
    int intensity_column;
    int errors_column;
    int max_rows;
    const char* message;  // after the folder's path for a missing file
};

std::ostream& operator<<(std::ostream& out, const refusal_case& c) { return out << c.what; }

class text_data_refusals : public text_files, public ::testing::WithParamInterface<refusal_case> {};

// Initial values are checked while the settings are created, before any read, so the factory
// throws even with raise_errors false. The cases fix the order as file path, intensity column,
// errors column, skip rows, max rows, which is not the order in which the settings are walked. For
// example, skip rows -1 together with intensity column -1 names the intensity column.
TEST_P(text_data_refusals, fail_in_the_creation_order_of_the_settings_whatever_raise_errors_says) {
    const refusal_case& c = GetParam();
    const std::string path = c.missing_file ? (m_folder / "missing.txt").string() : write("data.txt", curve);
    // The message is null in the missing-file cases, so it must not be turned into a string there.
    const std::string expected = c.missing_file ? "File does not exist: " + path : c.message;
    EXPECT_EQ(message_of([&] {
                  tavrel::text_file_data(path, " ", c.skiprows, "#", "0", c.intensity_column, c.errors_column,
                                         c.max_rows, "n", "", false);
              }),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    text_data, text_data_refusals,
    ::testing::Values(
        refusal_case{"missing_file", true, 0, 1, -1, -1, nullptr},
        refusal_case{"missing_file_before_bad_bounds", true, -1, 101, -2, -2, nullptr},
        refusal_case{"intensity_column_above_100", false, 0, 101, -1, -1,
                     "Setting Intensity Column: Initial value is out of boundaries"},
        refusal_case{"intensity_column_before_errors_skip_and_max_rows", false, -1, -1, -2, -2,
                     "Setting Intensity Column: Initial value is out of boundaries"},
        refusal_case{"errors_column_before_skip_and_max_rows", false, -1, 1, 101, -2,
                     "Setting Errors Column: Initial value is out of boundaries"},
        refusal_case{"skip_rows_before_max_rows", false, -1, 1, -1, -2,
                     "Setting Skip Rows: Initial value is out of boundaries"},
        refusal_case{"max_rows_below_minus_one", false, 0, 1, -1, -2,
                     "Setting Max Rows: Initial value is out of boundaries"}));

// The path exists but is no file. The factory throws although raise_errors is false, so this is
// not one of the errors that are kept.
TEST_F(text_files, a_folder_is_refused_as_file_path) {
    EXPECT_EQ(message_of([&] { tavrel::text_file_data(m_folder.string(), "n", "", false); }),
              "Path is not a regular file: " + m_folder.string());
}

// ---- read errors: kept, or raised with raise_errors ----

struct read_error_case {
    const char* what;
    const char* content;   // null: an empty file path
    const char* columns;
    std::string message;   // "@" stands for the file's path
};

std::ostream& operator<<(std::ostream& out, const read_error_case& c) { return out << c.what; }

class text_data_read_errors : public text_files, public ::testing::WithParamInterface<read_error_case> {
protected:
    // Null content gives an empty path without writing a file. The setting accepts an empty path
    // and the read reports it, whereas a path to a file that does not exist is refused when the
    // setting is created.
    std::string path_of_case() { return GetParam().content ? write("data.txt", GetParam().content) : std::string(); }
    std::string expected(const std::string& path) const {
        std::string message = GetParam().message;
        const std::size_t at = message.find('@');
        if (at != std::string::npos) message.replace(at, 1, path);
        return message;
    }
};

TEST_P(text_data_read_errors, are_kept_in_last_error_of_an_empty_data_set) {
    const std::string path = path_of_case();
    data_t data = tavrel::text_file_data(path, " ", 0, "#", GetParam().columns, 1, -1, -1, "n", "", false);
    const abc_data_i& impl = impl_of(data);
    EXPECT_EQ(impl.last_error(), expected(path));
    EXPECT_EQ(impl.size(), 0u);
    EXPECT_EQ(impl.mask().size(), 0u);
    EXPECT_EQ(impl.ini_intensities().size(), 0u);
}

TEST_P(text_data_read_errors, leave_the_factory_with_raise_errors) {
    const std::string path = path_of_case();
    try {
        tavrel::text_file_data(path, " ", 0, "#", GetParam().columns, 1, -1, -1, "n", "", true);
        // Reached when the factory returned normally; without it the test would pass having
        // checked nothing.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), expected(path));
    }
}

INSTANTIATE_TEST_SUITE_P(
    text_data, text_data_read_errors,
    ::testing::Values(read_error_case{"empty_path", nullptr, "0", "File path is empty."},
                      read_error_case{"only_comments", "# nothing\n# here\n", "0", "No data found in file: @"},
                      read_error_case{"parse_error", "1 2\nx 3\n", "0", "Parse error at line 2, column 0: stod"},
                      read_error_case{"intensity_column_missing", "1 2\n3\n", "0",
                                      "Intensity column index 1 out of range at line 2 (row has 1 columns)."},
                      read_error_case{"inconsistent_columns", "1 2\n3 4 5\n", "0",
                                      "Inconsistent number of columns: row 0 has 2 columns, but row 1 has 3"},
                      read_error_case{"no_coordinate_column", "1 2\n", " , ",
                                      "Coord Columns must specify at least one column index."}));

TEST_F(text_files, coord_column_conversion_errors_keep_their_standard_kind) {
    const std::string path = write("data.txt", curve);
    // "x" has no digits and 99999999999 is above 2147483647, the largest 32-bit int. std::stoi
    // throws a different type for each, and both must leave the factory without being wrapped in
    // another exception.
    EXPECT_THROW(tavrel::text_file_data(path, " ", 0, "#", "x", 1, -1, -1, "n", "", true), std::invalid_argument);
    EXPECT_THROW(tavrel::text_file_data(path, " ", 0, "#", "99999999999", 1, -1, -1, "n", "", true),
                 std::out_of_range);
    // A kept error loses its type; what remains is the text of what(), here just the name of the
    // conversion function.
    data_t kept = tavrel::text_file_data(path, " ", 0, "#", "x", 1, -1, -1, "n", "", false);
    EXPECT_EQ(impl_of(kept).last_error(), "stoi");
}

// ---- reading again when a setting changes ----

// Each case reads a file with a delimiter, then changes one setting.
struct change_case {
    const char* what;
    const char* content;
    const char* delimiter;
    const char* label;
    setting_value_t value;
    values coordinates;
    values intensities;
    values errors;
};

std::ostream& operator<<(std::ostream& out, const change_case& c) { return out << c.what; }

class text_data_changes : public text_files, public ::testing::WithParamInterface<change_case> {};

TEST_P(text_data_changes, read_the_file_again_reset_the_mask_and_tell_the_observer_once) {
    const change_case& c = GetParam();
    const std::string path = write("data.txt", c.content);
    data_t data = tavrel::text_file_data(path, c.delimiter, 0, "#", "0", 1, -1, -1, "n", "", true);
    abc_data_i& impl = impl_of(data);
    // All true except the first entry, so a mask that was not reset would show afterwards. The
    // size comes from the points read, because the files of the cases differ in length.
    array_t<bool> mask(impl.ini_intensities().size(), true);
    mask.data()[0] = false;
    impl.set_mask(mask);

    // Created after set_mask, so that the mask's own notification is not counted. The one setting
    // change below must arrive as a state change, not as a value change.
    listeners heard(data);
    change(data, c.label, c.value);

    EXPECT_EQ(heard.observer_states(), 1);
    EXPECT_EQ(heard.observer_values(), 0);
    EXPECT_EQ(heard.stack_states(), 1);
    EXPECT_EQ(impl.last_error(), "");
    EXPECT_EQ(elements(impl.coordinates()), c.coordinates);
    EXPECT_EQ(elements(impl.intensities()), c.intensities);
    EXPECT_EQ(elements(impl.errors()), c.errors);
    EXPECT_EQ(elements(impl.mask()), std::vector<bool>(c.intensities.size(), true));
}

// Each case changes one setting so that the arrays show it, except Name and Notes, which leave the
// numbers alone but still cause a read. With "1,0" the coordinates follow the order of the list,
// giving 4 before 0.1. After the change to "," the line "1;10,4" splits into "1;10", which
// converts to 1, and "4". With the prefix "2" the line "2 9" becomes a comment, and one point is
// left.
INSTANTIATE_TEST_SUITE_P(
    text_data, text_data_changes,
    ::testing::Values(
        change_case{"skip_rows", curve, " ", "Skip Rows", 2, {0.2, 0.3}, {9, 16}, {3, 4}},
        change_case{"max_rows", curve, " ", "Max Rows", 2, {0.1, 0.2}, {4, 9}, {2, 3}},
        change_case{"coord_columns", curve, " ", "Coord Columns", std::string("1,0"), {4, 0.1, 9, 0.2, 16, 0.3},
                    {4, 9, 16}, {2, 3, 4}},
        change_case{"intensity_column", curve, " ", "Intensity Column", 0, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3},
                    {std::sqrt(0.1), std::sqrt(0.2), std::sqrt(0.3)}},
        change_case{"coord_scale", curve, " ", "Coord Scale", 2.0, {0.2, 0.4, 0.6}, {4, 9, 16}, {2, 3, 4}},
        change_case{"errors_column", curve_with_errors, ",", "Errors Column", 2, {1, 2, 3, 4}, {10, 20, 30, 40},
                    {0.5, 0.25, 0.125, 1}},
        // With ";" the second field is "10,4", which converts to 10.
        change_case{"delimiter", "1;10,4\n2;20,9\n", ";", "Delimiter", std::string(","), {1, 2}, {4, 9}, {2, 3}},
        // Any text is a comment prefix.
        change_case{"comments", "1 4\n2 9\n", " ", "Comments", std::string("2"), {1}, {4}, {2}},
        change_case{"name", curve, " ", "Name", std::string("renamed"), {0.1, 0.2, 0.3}, {4, 9, 16}, {2, 3, 4}},
        change_case{"notes", curve, " ", "Notes", std::string("noted"), {0.1, 0.2, 0.3}, {4, 9, 16}, {2, 3, 4}}));

TEST_F(text_files, name_notes_and_file_path_changes_read_what_the_file_holds_now) {
    const std::string path = write("data.txt", curve);
    data_t data = tavrel::text_file_data(path, "n", "", true);
    // Writing the file alone does not reach the data set; set_name on the next line is what makes
    // it read.
    write("data.txt", "1 100\n");
    data.set_name("again");
    EXPECT_EQ(elements(impl_of(data).intensities()), values{100});
    write("data.txt", "1 100\n2 200\n");
    data.set_notes("and again");
    EXPECT_EQ(elements(impl_of(data).intensities()), (values{100, 200}));
    const std::string other = write("other.txt", "7 49\n");
    change(data, "File Path", other);
    EXPECT_EQ(elements(impl_of(data).coordinates()), values{7});
    EXPECT_EQ(elements(impl_of(data).errors()), values{7});
}

TEST_F(text_files, a_change_refused_by_its_setting_reads_nothing) {
    const std::string path = write("data.txt", curve);
    data_t data = tavrel::text_file_data(path, "n", "", true);
    datastack_t stack = tavrel::datastack("stack", "");
    impl_of(stack).add(data_t(data));
    event_counter heard(stack);
    // From here a read would show 100, so the old intensities checked below prove that the refused
    // values never led to one.
    write("data.txt", "1 100\n");
    EXPECT_THROW(change(data, "Intensity Column", 101), tavrel_exc);
    EXPECT_THROW(change(data, "File Path", (m_folder / "missing").string()), tavrel_exc);
    EXPECT_EQ(elements(impl_of(data).intensities()), (values{4, 9, 16}));
    EXPECT_EQ(setting_of(data, "File Path").get<std::string>(), path);
    EXPECT_EQ(heard.states, 0);
}

// ---- a re-read that fails ----

class text_data_failed_reread : public text_files {
protected:
    void SetUp() override {
        text_files::SetUp();
        m_path = write("data.txt", curve);
        // The file exists, so the path setting accepts it, and the failure comes later, from a
        // read that finds a comment and a blank line but no data.
        m_empty = write("empty.txt", "# only a header\n\n");
    }
    std::string m_path;
    std::string m_empty;
};

TEST_F(text_data_failed_reread, keeps_the_points_tells_the_stacks_but_not_the_observer) {
    data_t data = tavrel::text_file_data(m_path, "n", "", false);
    abc_data_i& impl = impl_of(data);
    impl.set_mask(make_array<bool>({true, false, true}));
    // This copy shares the storage of the working array. Comparing the data pointers later shows
    // that the failed read kept the very same array, not an equal one built anew.
    const array_t<double> coordinates_before = impl.coordinates();
    listeners heard(data);

    change(data, "File Path", m_empty);

    EXPECT_EQ(impl.last_error(), "No data found in file: " + m_empty);
    EXPECT_EQ(heard.observer_states(), 0);
    EXPECT_EQ(heard.stack_states(), 1);
    EXPECT_EQ(impl.size(), 2u);
    EXPECT_EQ(impl.coordinates().data(), coordinates_before.data());
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(elements(impl.ini_intensities()), (values{4, 9, 16}));

    // The next successful read clears the error and tells everyone.
    change(data, "File Path", m_path);
    EXPECT_EQ(impl.last_error(), "");
    EXPECT_EQ(heard.observer_states(), 1);
    EXPECT_EQ(heard.stack_states(), 2);
    // The successful read also resets the mask, so the second point, hidden until now, is back.
    EXPECT_EQ(impl.size(), 3u);
}

TEST_F(text_data_failed_reread, with_raise_errors_leaves_the_change_after_the_setting_took_its_value) {
    data_t data = tavrel::text_file_data(m_path, "n", "", true);
    abc_data_i& impl = impl_of(data);
    datastack_t stack = tavrel::datastack("stack", "");
    impl_of(stack).add(data_t(data));
    event_counter heard(stack);

    // The setting takes its value, the read fails and records its error, and the exception leaves
    // before the stack is told. Afterwards the setting names the empty file while the points are
    // still those of the curve, so a caller that catches the error must not take the two as
    // matching.
    EXPECT_EQ(message_of([&] { change(data, "File Path", m_empty); }), "No data found in file: " + m_empty);
    EXPECT_EQ(setting_of(data, "File Path").get<std::string>(), m_empty);
    EXPECT_EQ(impl.last_error(), "No data found in file: " + m_empty);
    EXPECT_EQ(heard.states, 0);
    EXPECT_EQ(elements(impl.intensities()), (values{4, 9, 16}));

    // A coordinate column that no row has: the reader's message, unchanged.
    change(data, "File Path", m_path);
    EXPECT_EQ(message_of([&] { change(data, "Coord Columns", std::string("5")); }),
              "Coord column index 5 out of range at line 2 (row has 2 columns).");
    // A conversion error keeps its kind on the way out of the change.
    EXPECT_THROW(change(data, "Coord Columns", std::string("a")), std::invalid_argument);
    EXPECT_EQ(impl.last_error(), "stoi");
}

// ---- operations that read again, and the two that do not ----

TEST_F(text_files, set_ini_intensities_errors_and_reset_arrays_read_the_file_again) {
    const std::string path = write("data.txt", "1,10,1\n2,20,2\n");
    data_t data = tavrel::text_file_data(path, ",", 0, "#", "0", 1, 2, -1, "n", "", false);
    abc_data_i& impl = impl_of(data);
    write("data.txt", "1,11,3\n2,21,4\n");

    // The read that follows overwrites the values passed in, so the file's 11 and 21 appear
    // instead of -1 and -2.
    impl.set_ini_intensities(make_array<double>({-1, -2}));
    EXPECT_EQ(elements(impl.intensities()), (values{11, 21}));
    write("data.txt", "1,12,5\n2,22,6\n");
    impl.set_ini_errors(make_array<double>({0, 0}));
    EXPECT_EQ(elements(impl.errors()), (values{5, 6}));
    // Hides the first point so that reset_arrays has a mask to clear; both points are back after
    // it.
    impl.set_mask(make_array<bool>({false, true}));
    write("data.txt", "1,13,7\n2,23,8\n");
    impl.reset_arrays();
    EXPECT_EQ(elements(impl.intensities()), (values{13, 23}));
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, true}));

    // When that read fails, what the operation installed stays.
    std::filesystem::remove(path);
    const array_t<double> replaced = make_array<double>({-5, -6});
    impl.set_ini_intensities(replaced);
    EXPECT_EQ(impl.last_error(), "File does not exist: " + path);
    // An equal pointer means that the array was installed without copying its elements.
    EXPECT_EQ(impl.ini_intensities().data(), replaced.data());
    EXPECT_EQ(elements(impl.intensities()), (values{-5, -6}));

    EXPECT_EQ(message_of([&] { impl.set_ini_intensities(make_array<double>({1})); }),
              "Size mismatch for input and output arrays");
    // With two points, an empty array is a size mismatch and not a way to drop the errors.
    EXPECT_EQ(message_of([&] { impl.set_ini_errors(array_t<double>()); }), "Size mismatch for input and output arrays");
}

TEST_F(text_files, set_mask_and_reset_mask_neither_read_nor_tell_the_observer_but_tell_the_stacks) {
    const std::string path = write("data.txt", curve);
    data_t data = tavrel::text_file_data(path, "n", "", true);
    abc_data_i& impl = impl_of(data);
    listeners heard(data);
    write("data.txt", "5 25\n");

    // A read would replace the points with the single 25 now in the file, so 9 and 16 show that
    // the mask was applied to the arrays already held.
    impl.set_mask(make_array<bool>({false, true, true}));
    EXPECT_EQ(elements(impl.intensities()), (values{9, 16}));
    impl.reset_mask();
    EXPECT_EQ(elements(impl.intensities()), (values{4, 9, 16}));
    EXPECT_EQ(heard.stack_states(), 2);
    EXPECT_EQ(heard.observer_states(), 0);

    EXPECT_EQ(message_of([&] { impl.set_mask(make_array<bool>({true})); }), "Size mismatch for input and output arrays");
    // Only a state change that is not a mask change reads the file.
    change(data, "Skip Rows", 0);
    // Skip Rows was 0 before, so setting an equal value is enough to cause a read.
    EXPECT_EQ(elements(impl.intensities()), values{25});
    EXPECT_EQ(heard.observer_states(), 1);
}

// The suppression of the reload ends with the mask change, however it ends.
struct mask_exit_case {
    const char* what;
    std::function<void(abc_data_i&)> change_mask;
    // Whether a throwing listener is bound during the mask change. It stays false for the
    // wrong-size case, whose exception is caught inside change_mask.
    bool listener_raises;
};

std::ostream& operator<<(std::ostream& out, const mask_exit_case& c) { return out << c.what; }

class text_data_mask_exits : public text_files, public ::testing::WithParamInterface<mask_exit_case> {};

TEST_P(text_data_mask_exits, leave_later_changes_reading_the_file) {
    const mask_exit_case& c = GetParam();
    const std::string path = write("data.txt", curve);
    data_t data = tavrel::text_file_data(path, "n", "", true);
    abc_data_i& impl = impl_of(data);
    {
        // Lives in this inner block so that the throwing listener is disconnected before the
        // Delimiter change below, which would otherwise raise its error too.
        boost::signals2::scoped_connection raising;
        if (c.listener_raises)
            raising = data.bind(tavrel::core::entities::state_changed_event,
                                [] { throw std::runtime_error("listener refused"); });
        try {
            c.change_mask(impl);
            // Reached when nothing was thrown, so it fails the case if a bound listener was not
            // called.
            EXPECT_FALSE(c.listener_raises);
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(c.listener_raises);
            EXPECT_STREQ(error.what(), "listener refused");
        }
    }
    write("data.txt", "5 25\n");
    // The delimiter is already a space, so the change alters nothing but still has to read. If the
    // suppression had outlived the mask change, the old intensities would remain in place of 25.
    change(data, "Delimiter", std::string(" "));
    EXPECT_EQ(elements(impl.intensities()), values{25});
}

INSTANTIATE_TEST_SUITE_P(
    text_data, text_data_mask_exits,
    ::testing::Values(
        mask_exit_case{"set_mask_with_a_raising_listener",
                       [](abc_data_i& impl) { impl.set_mask(make_array<bool>({true, false, true})); }, true},
        mask_exit_case{"reset_mask_with_a_raising_listener", [](abc_data_i& impl) { impl.reset_mask(); }, true},
        mask_exit_case{"set_mask_keeping_no_point_dispatches_nothing",
                       [](abc_data_i& impl) { impl.set_mask(make_array<bool>({false, false, false})); }, false},
        mask_exit_case{"set_mask_of_the_wrong_size",
                       [](abc_data_i& impl) {
                           EXPECT_THROW(impl.set_mask(make_array<bool>({true})), tavrel_exc);
                       },
                       false}));

TEST_F(text_files, a_setting_changed_by_a_listener_of_a_mask_change_still_reads_the_file) {
    const std::string path = write("data.txt", curve);
    data_t data = tavrel::text_file_data(path, "n", "", true);
    abc_data_i& impl = impl_of(data);
    bool changed = false;
    boost::signals2::scoped_connection listener = data.bind(tavrel::core::entities::state_changed_event, [&] {
        // The change below raises the same event and calls this listener again; without the flag
        // it would recurse without end.
        if (changed) return;
        changed = true;
        change(data, "Skip Rows", 2);
    });
    // The listener runs inside this call, and its own change reads two points, 9 and 16, with a
    // fresh mask of two entries. The three-entry mask must not be applied to them afterwards, and
    // the suppression must not extend to changes made by listeners.
    impl.set_mask(make_array<bool>({true, false, true}));
    // Read again with the first two lines skipped; the mask change itself would have kept 4 and 16.
    EXPECT_EQ(elements(impl.intensities()), (values{9, 16}));
    EXPECT_EQ(elements(impl.mask()), (std::vector<bool>{true, true}));
}

// ---- copies ----

TEST_F(text_files, a_clone_shares_the_settings_and_both_read_again) {
    const std::string path = write("data.txt", curve);
    data_t data = tavrel::text_file_data(path, " ", 0, "#", "0", 1, -1, -1, "n", "", false);
    // clone() returns a raw pointer that the caller owns.
    std::unique_ptr<data_t> clone(data.clone());
    abc_data_i& copy = impl_of(*clone);
    // The clone starts out on the same array storage as the source, which is why the pointers are
    // equal until one of them reads again.
    EXPECT_EQ(copy.coordinates().data(), impl_of(data).coordinates().data());
    EXPECT_EQ(setting_of(*clone, "Coord Scale").get_hash_int(), setting_of(data, "Coord Scale").get_hash_int());

    // Both data sets are bound to this one setting, so a change made through the clone makes each
    // of them read: 0.1 times 10 gives 1 in both.
    change(*clone, "Coord Scale", 10.0);
    EXPECT_EQ(elements(copy.coordinates()), (values{1, 2, 3}));
    EXPECT_EQ(elements(impl_of(data).coordinates()), (values{1, 2, 3}));

    // Masks are the copies' own.
    copy.set_mask(make_array<bool>({true, true, false}));
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(impl_of(data).size(), 3u);

    // The read error and the raise flag are copied.
    change(data, "Intensity Column", 5);
    std::unique_ptr<data_t> failed(data.clone());
    EXPECT_EQ(impl_of(*failed).last_error(), impl_of(data).last_error());
    EXPECT_EQ(impl_of(*failed).last_error(), "Intensity column index 5 out of range at line 2 (row has 2 columns).");
}

}  // namespace
