"""What an output folder knows: its lock, the journal, the records of buildings and runs."""
