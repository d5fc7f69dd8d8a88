// python3-periodictable's data files as our factors take them: its tabulated x-ray files
// (xsf/*.nff: eV, f1, f2; f1 is -9999 below about 29 eV, 92 elements) and its Cromer-Mann
// coefficients (xsf/f0_WaasKirf.dat: 211 neutral atoms, ions and two valence forms), and the
// element records built from both. The outside checks and the database benchmark read them.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scattering/mdb/factor_fixtures.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/mdb/element_db.hpp"

namespace tavrel_test {

struct nff_table {
    std::string symbol;  // as the package spells it: "Fe" for fe.nff
    table energies, f1, f2;
};

// One .nff file ("fe.nff" is the table of "Fe"); no rows when it cannot be read.
inline nff_table read_nff_table(const std::string& path) {
    nff_table t;
    const std::size_t name = path.find_last_of('/') + 1;
    t.symbol = path.substr(name, path.size() - name - 4);
    if (!t.symbol.empty()) t.symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t.symbol[0])));
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // E(eV) f1 f2
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double e = 0, a = 0, b = 0;
        if (!(fields >> e >> a >> b)) continue;
        t.energies.push_back(e);
        t.f1.push_back(a);
        t.f2.push_back(b);
    }
    return t;
}

// Every .nff table of the folder, in file-name order.
inline std::vector<nff_table> read_nff_tables(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* const folder = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".nff") == 0) names.push_back(name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    std::vector<nff_table> tables;
    for (const std::string& name : names) tables.push_back(read_nff_table(directory + "/" + name));
    return tables;
}

// One entry of f0_WaasKirf.dat: "#S 26 Fe2+" and its line of a1 ... a5, c, b1 ... b5.
struct cromermann_entry {
    std::string label;   // as the file writes it: "Fe", "Fe2+", "O1-", "Cval"
    std::string symbol;  // the element's record: "Fe" for all three irons; "Cval" for "Cval"
    int Z = 0;
    int charge = 0;
    table coefficients;
};

inline std::vector<cromermann_entry> read_cromermann_entries(const std::string& directory) {
    std::ifstream in(directory + "/f0_WaasKirf.dat");
    std::vector<cromermann_entry> entries;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string tag;
        cromermann_entry entry;
        if (!(fields >> tag >> entry.Z >> entry.label) || tag != "#S") continue;
        // A symbol, then for an ion its charge's size and sign; the valence forms ("Cval",
        // "Siva") have none and are records of their own.
        std::size_t end = 1;
        while (end < entry.label.size() && std::islower(static_cast<unsigned char>(entry.label[end]))) ++end;
        entry.symbol = entry.label.substr(0, end);
        if (end < entry.label.size()) {
            const int size = std::stoi(entry.label.substr(end));
            entry.charge = entry.label.back() == '-' ? -size : size;
        }
        while (std::getline(in, line) && line.rfind("#", 0) == 0) {
        }
        std::istringstream values(line);
        for (double value = 0; values >> value;) entry.coefficients.push_back(value);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A record for every element of either file, under its symbol: its atomic number, the x-ray
// factor of its .nff table, and its form factors under their charges. No masses, no neutron
// factors.
inline tavrel::scattering::mdb::element_db_t periodictable_elements(const std::string& directory) {
    using tavrel::core::entities::implementation_access;
    using element_info = tavrel::scattering::mdb::element_info_h<tavrel::scattering::mdb::element_info_t>;
    tavrel::scattering::mdb::element_db_t elements;
    for (const cromermann_entry& entry : read_cromermann_entries(directory)) {
        if (elements.find(entry.symbol) == elements.end())
            elements.emplace(entry.symbol, tavrel::scattering::mdb::element_info_t(
                                               std::make_unique<element_info>(entry.symbol, entry.symbol, entry.Z)));
        implementation_access::get(elements.at(entry.symbol))
            ->add_ion(entry.charge, cromermann_factor(entry.coefficients));
    }
    for (const nff_table& t : read_nff_tables(directory)) {
        auto found = elements.find(t.symbol);
        if (found == elements.end())
            found = elements.emplace(t.symbol, tavrel::scattering::mdb::element_info_t(
                                                   std::make_unique<element_info>(t.symbol, t.symbol, 0)))
                        .first;
        implementation_access::get(found->second)->set_xsf(tabulated_factor(t.energies, t.f1, t.f2));
    }
    return elements;
}

}  // namespace tavrel_test
