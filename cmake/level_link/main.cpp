// A program that only links: it holds the whole of one level's library and
// the levels below it, so that a call into a level above fails the link.
int main() { return 0; }
