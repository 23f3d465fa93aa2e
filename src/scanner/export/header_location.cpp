// Well header and location lines: being written.
