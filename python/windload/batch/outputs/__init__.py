"""What a batch writes for people: results.csv, floors.csv, series, the summary and its figures."""
