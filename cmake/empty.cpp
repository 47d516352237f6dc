// Lets a layer library exist before its first module does.
