#pragma once
// Where "Filename for New File:" is asked, for the tests of what it may
// make or replace: the keys that lead to it from a program whose
// EnvironmentFile names open.dat (gone, for the start-up's question) and
// whose folder holds in.txt and in.pbk to import.

#include <vector>

#include "support/program.h"

namespace orbdex::test {

struct NewFilePlace {
  const char* name;
  Keys before;
  bool import;
};

inline std::vector<NewFilePlace> NewFilePlaces() {
  return {
      {"start-up", Keys().Esc(), false},  // the EnvironmentFile names a file that is gone
      {"F3", Keys().F(3), false},
      {"tab import", Keys().F(5).F(5).Text("in.txt").Enter(), true},
      {"PhoneBook import", Keys().F(5).F(9).Text("in.pbk").Enter(), true},
  };
}

}  // namespace orbdex::test
