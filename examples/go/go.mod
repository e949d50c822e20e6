module kwgohost

go 1.19
