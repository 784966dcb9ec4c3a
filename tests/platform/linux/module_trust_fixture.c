/* A module for the trust check's tests to load: built twice, each copy telling which it is. */
int mirel_fixture_which(void);
int mirel_fixture_which(void) { return MIREL_FIXTURE_WHICH; }
