// A library that calls a function of its own by a name the test program defines too.
__attribute__((visibility("default"))) const char* velmo_test_whose(void) {
    return "library";
}

__attribute__((visibility("default"))) const char* velmo_test_ask_whose(void) {
    return velmo_test_whose();
}
