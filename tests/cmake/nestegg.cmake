kinetto_add_gtest(nestegg_test tests/nestegg_test.cpp LIBS nestegg_webm)
