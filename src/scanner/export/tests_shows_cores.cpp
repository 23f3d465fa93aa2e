// Section writers: filled in by their own change.
